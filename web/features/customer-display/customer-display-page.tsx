// The till's customer display: the live cart of a register of the business, shown on a
// screen that faces the customer. Opened as its own window by the device check panel, or
// on a tablet signed in as staff.
import { useCallback, useEffect } from "react";
import { useNavigate, useSearchParams } from "react-router-dom";
import type { DisplayTopicHub } from "@/shared/display/display-topic";
import { pageDisplayTopicHub } from "@/shared/display/page-display-topic";
import { useAuth } from "@/shared/session/use-auth";
import { useCurrency } from "@/shared/currency/use-currency";
import type { CustomerDisplayFeed } from "@/shared/display/customer-display-feed";
import { useCustomerDisplayFeed } from "./use-customer-display-feed";
import "./customer-display.css";

const PREVIEW_FEED: CustomerDisplayFeed = {
  register: "Register 1",
  status: "active",
  items: [
    { name: "Flat white", quantity: 2, unitPrice: 3.5, total: 7 },
    { name: "Croissant", quantity: 1, unitPrice: 2.75, total: 2.75 },
  ],
  subtotal: 9.75,
  discount: 0,
  tax: 0.78,
  total: 10.53,
  customer: { name: "Sam Taylor", points: 120 },
  amountDue: null,
  change: null,
  epoch: 0,
  seq: 0,
};

function Totals({ feed, money }: { feed: CustomerDisplayFeed; money: (amount: unknown) => string }) {
  return (
    <dl className="totals">
      <dt>Subtotal</dt>
      <dd>{money(feed.subtotal)}</dd>
      {feed.discount !== 0 && (
        <>
          <dt>Discount</dt>
          <dd>-{money(Math.abs(feed.discount))}</dd>
        </>
      )}
      {feed.tax !== 0 && (
        <>
          <dt>Tax</dt>
          <dd>{money(feed.tax)}</dd>
        </>
      )}
      <dt>Total</dt>
      <dd>
        <strong>{money(feed.total)}</strong>
      </dd>
    </dl>
  );
}

function FeedView({ feed, businessName, money }: { feed: CustomerDisplayFeed | null; businessName: string; money: (amount: unknown) => string }) {
  if (!feed || feed.status === "idle" || (feed.status === "active" && feed.items.length === 0)) {
    return (
      <section className="card">
        <h1>Welcome{businessName ? ` to ${businessName}` : ""}</h1>
        <p className="muted">Your items will appear here.</p>
      </section>
    );
  }
  if (feed.status === "done") {
    return (
      <section className="card">
        <h1>Thank you!</h1>
        <p>Total {money(feed.total)}</p>
        {feed.change !== null && feed.change > 0 && <p>Your change: {money(feed.change)}</p>}
      </section>
    );
  }
  return (
    <section className="card">
      {feed.customer && (
        <p>
          {feed.customer.name}
          {feed.customer.points !== null && ` · ${feed.customer.points} points`}
        </p>
      )}
      <table>
        <thead>
          <tr>
            <th scope="col">Item</th>
            <th scope="col">Qty</th>
            <th scope="col">Price</th>
            <th scope="col">Amount</th>
          </tr>
        </thead>
        <tbody>
          {feed.items.map((line, index) => (
            <tr key={index}>
              <td>{line.name}</td>
              <td>{line.quantity}</td>
              <td>{money(line.unitPrice)}</td>
              <td>{money(line.total)}</td>
            </tr>
          ))}
        </tbody>
      </table>
      <Totals feed={feed} money={money} />
      {feed.status === "paying" && <p className="amount-due">Amount due: {money(feed.amountDue ?? feed.total)}</p>}
    </section>
  );
}

export interface CustomerDisplayPageProps {
  hub?: DisplayTopicHub;
}

export function CustomerDisplayPage({ hub = pageDisplayTopicHub }: CustomerDisplayPageProps) {
  const [params] = useSearchParams();
  const register = params.get("register") || null;
  const preview = params.get("preview") === "1";
  const { business } = useAuth();
  const { formatAmount } = useCurrency();
  const navigate = useNavigate();
  // A preview shows the look only: it does not count as a display showing the live cart.
  const { feed, subscribed } = useCustomerDisplayFeed(business?.id ?? null, register, !preview, hub);

  const close = useCallback(() => {
    // A window that was opened for the display (nothing to go back to) or a preview closes;
    // a browser ignores the close of a window the page did not open, so go back as well.
    if (preview || window.history.length <= 1) {
      try {
        window.close();
      } catch {
        // Nothing more to do than going back.
      }
    }
    void navigate(-1);
  }, [preview, navigate]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") close();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [close]);

  return (
    <main className="customer-display">
      <div className="customer-display-bar">
        <span>{preview ? "Preview" : register ?? ""}</span>
        {!preview && !subscribed && <span role="status">Connecting…</span>}
        <button className="customer-display-close" aria-label="Close customer display" onClick={close}>
          ×
        </button>
      </div>
      <FeedView feed={preview ? PREVIEW_FEED : feed} businessName={business?.name ?? ""} money={formatAmount} />
    </main>
  );
}
