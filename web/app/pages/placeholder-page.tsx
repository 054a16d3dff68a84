/** A route that later work fills in; it exists so links and installed apps land somewhere. */
export function PlaceholderPage({ title }: { title: string }) {
  return (
    <main className="page card">
      <h1>{title}</h1>
      <p className="muted">This screen is not available yet.</p>
    </main>
  );
}
