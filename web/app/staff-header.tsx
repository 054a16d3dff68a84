// The bar over every staff screen: the business, the way to each screen (the desktop host
// has no address bar, so this is the only way there) and sign-out.
import { NavLink } from "react-router-dom";

const SCREENS = [
  { to: "/pos", label: "Register" },
  { to: "/settings", label: "Settings" },
  { to: "/customer-display", label: "Customer display" },
] as const;

export function StaffHeader({ businessName, onSignOut }: { businessName: string; onSignOut: () => void }) {
  return (
    <header className="app-header">
      <span className="app-business">{businessName}</span>
      <nav aria-label="Screens" className="app-nav">
        {SCREENS.map((screen) => (
          <NavLink key={screen.to} to={screen.to}>
            {screen.label}
          </NavLink>
        ))}
      </nav>
      <button className="secondary" onClick={onSignOut}>Sign out</button>
    </header>
  );
}
