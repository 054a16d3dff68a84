// While a station page (kiosk, customer display station) is shown, the document points at
// the station's own installable-application manifest, forbids zooming and keeps the
// context menu away from everything but text fields. All of it is undone on unmount.
import { useEffect } from "react";

export const STATION_VIEWPORT = "width=device-width, initial-scale=1.0, maximum-scale=1.0, user-scalable=no";

function suppressContextMenu(event: Event): void {
  const target = event.target as { tagName?: unknown } | null;
  const tag = target && typeof target.tagName === "string" ? target.tagName : "";
  // Text fields keep their menu so staff can paste into them.
  if (tag === "INPUT" || tag === "TEXTAREA") return;
  event.preventDefault();
}

/** Applies the station's document changes for *href* (a manifest address) while mounted. */
export function useStationManifest(href: string): void {
  useEffect(() => {
    const head = document.head;
    let link = head.querySelector<HTMLLinkElement>('link[rel="manifest"]');
    const previousHref = link?.getAttribute("href") ?? null;
    if (!link) {
      link = document.createElement("link");
      link.rel = "manifest";
      head.appendChild(link);
    }
    link.setAttribute("href", href);

    const viewport = document.querySelector<HTMLMetaElement>('meta[name="viewport"]');
    const previousViewport = viewport?.getAttribute("content") ?? null;
    viewport?.setAttribute("content", STATION_VIEWPORT);

    document.addEventListener("contextmenu", suppressContextMenu);
    const manifestLink = link;
    return () => {
      document.removeEventListener("contextmenu", suppressContextMenu);
      if (previousHref !== null) manifestLink.setAttribute("href", previousHref);
      else manifestLink.remove();
      if (viewport && previousViewport) viewport.setAttribute("content", previousViewport);
    };
  }, [href]);
}
