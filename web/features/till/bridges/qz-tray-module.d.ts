// The QZ Tray page client ships without type declarations; its shape is described by
// QzTrayClient where it is used.
declare module "qz-tray" {
  const qz: unknown;
  export default qz;
}
