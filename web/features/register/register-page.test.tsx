// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { AuthProvider } from "@/shared/session/auth-context";
import { useAuth } from "@/shared/session/use-auth";
import { createFakeAuthClient } from "@/shared/testing/fake-auth-client";
import { DEFAULT_HARDWARE_CONFIG, type HardwareConfig } from "@/features/till/hardware-config";
import { createNetworkStatus } from "@/shared/network/network-status";
import { INTEGRATED_CARD_REFUSAL } from "./card-tender";
import { listQueuedSales } from "./offline-sale-queue";
import type { SaleBackend } from "./pos-sale-service";
import { RegisterPage, type CompletedSale, type RegisterPageProps } from "./register-page";
import { MemoryQueueStorage } from "./testing/memory-queue-storage";
import { QUIET_TILL } from "./testing/quiet-till";

// The customer-display topic on a stand-in: the page's own hub would open the backend's
// realtime socket, which has no server here.
vi.mock("@/shared/display/page-display-topic", async () => {
  const { FakeRealtime } = await import("@/shared/testing/fake-realtime");
  const { createDisplayTopicHub } = await import("@/shared/display/display-topic");
  const realtime = new FakeRealtime();
  return { pageDisplayTopicHub: createDisplayTopicHub(() => realtime) };
});

function WhenSignedIn({ children }: { children: ReactNode }) {
  return useAuth().business ? <>{children}</> : null;
}

type Answer = Awaited<ReturnType<SaleBackend["rpc"]>>;

const STANDALONE: Partial<HardwareConfig> = { card_mode: "standalone", card_machine_label: "Ingenico" };

async function openRegister(
  answer: Answer,
  hardware: Partial<HardwareConfig> = STANDALONE,
  props: Partial<RegisterPageProps> = {},
  storage = new MemoryQueueStorage(),
) {
  const rpc = vi.fn(async (_name: string, _args: Record<string, unknown>) => answer);
  const completed: CompletedSale[] = [];
  const { client } = createFakeAuthClient(
    {
      email: "o@shop.test",
      password: "x",
      profile: { id: "u1", business_id: "b1", full_name: "Ada", role: "owner" },
      business: { id: "b1", name: "Corner Shop", currency: "USD" },
    },
    { signedIn: true },
  );
  render(
    <AuthProvider client={client}>
      <WhenSignedIn>
        <RegisterPage
          renderComplete={(sale) => {
            completed.push(sale);
            return <p>Completed {sale.record.invoice_number}</p>;
          }}
          saleDependencies={{ backend: { rpc }, storage }}
          offlineSales={{ backend: { rpc }, storage: () => storage, network: createNetworkStatus(true) }}
          loadHardware={async () => ({
            config: { ...DEFAULT_HARDWARE_CONFIG, ...hardware },
            register: null,
            terminalId: null,
            stale: false,
            error: null,
          })}
          saleStorage={storage}
          tillStatus={QUIET_TILL}
          {...props}
        />
      </WhenSignedIn>
    </AuthProvider>,
  );
  await screen.findByRole("heading", { name: "Register" });
  // The card settings are read once the register opens.
  await screen.findByText("Card", { exact: true });
  await act(async () => undefined);
  return { rpc, storage, completed };
}

function typeLine(index: number, values: { name: string; quantity?: string; price: string; tax?: string }) {
  const line = within(screen.getByRole("group", { name: `Line ${index}` }));
  fireEvent.change(line.getByLabelText("Item name"), { target: { value: values.name } });
  if (values.quantity) fireEvent.change(line.getByLabelText("Quantity"), { target: { value: values.quantity } });
  fireEvent.change(line.getByLabelText("Price"), { target: { value: values.price } });
  if (values.tax) fireEvent.change(line.getByLabelText("Tax rate (%)"), { target: { value: values.tax } });
}

async function completeSale() {
  await act(async () => screen.getByRole("button", { name: "Complete sale" }).click());
}

const saved: Answer = {
  data: { id: "inv-9", invoice_number: "INV-000009", total_amount: 13.2, status: "Paid", created_at: "2026-03-05T10:00:00Z", items: [] },
  error: null,
  status: 200,
};

describe("register", () => {
  afterEach(cleanup);

  it("rings up typed lines with cash and change, saves them and lands on the sale-complete step", async () => {
    const { rpc, completed } = await openRegister(saved);
    // The till's status sits above the sale.
    expect(await screen.findByRole("button", { name: "Till status: Online" })).toBeTruthy();
    typeLine(1, { name: "Coffee", quantity: "2", price: "5", tax: "10" });
    fireEvent.click(screen.getByRole("button", { name: "Add line" }));
    typeLine(2, { name: "Cookie", price: "2" });
    expect(within(screen.getByLabelText("Totals")).getByText("$13.00")).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Cash received"), { target: { value: "$20" } });
    await completeSale();

    expect(await screen.findByText("Completed INV-000009")).toBeTruthy();
    expect(rpc).toHaveBeenCalledTimes(1);
    expect(rpc.mock.calls[0]?.[1]).toMatchObject({
      p_business_id: "b1",
      p_total_amount: 13,
      p_tax_amount: 1,
      p_payments: [{ payment_mode: "cash", amount: 13 }],
      p_items: [{ name: "Coffee", quantity: 2, unit_price: 5, tax_rate: 10, total_amount: 10 }, { name: "Cookie", quantity: 1 }],
    });
    expect(completed[0]).toMatchObject({ method: "cash", record: { id: "inv-9", change: 7, customer: { name: "Walk-in Customer" } } });
  });

  it("keeps a sale on the device when the backend cannot be reached", async () => {
    const { storage, completed } = await openRegister({ data: null, error: { message: "TypeError: Failed to fetch" }, status: 0 });
    typeLine(1, { name: "Tea", price: "3" });
    fireEvent.click(screen.getByLabelText("Split cash and card"));
    fireEvent.change(screen.getByLabelText("Cash part"), { target: { value: "1" } });
    await completeSale();

    expect(await screen.findByText(/^Completed OFFLINE-\d+$/)).toBeTruthy();
    expect(completed[0]?.record).toMatchObject({ offline: true, payments: [{ payment_mode: "cash", amount: 1 }, { payment_mode: "card", amount: 2 }] });
    expect(listQueuedSales(storage, "b1").sales).toHaveLength(1);
  });

  it("takes a card on the standalone machine: tells the cashier the amount to key in, then saves the card tender", async () => {
    const { rpc } = await openRegister(saved);
    typeLine(1, { name: "Tea", price: "3" });
    fireEvent.click(screen.getByLabelText("Card"));
    expect(screen.getByText("Key $3.00 into Ingenico. Complete the sale once the machine approves the payment.")).toBeTruthy();
    await completeSale();
    expect(rpc.mock.calls[0]?.[1]).toMatchObject({ p_payment_method: "card", p_payments: [{ payment_mode: "card", amount: 3 }] });
  });

  it.each([["Card"], ["Split cash and card"]])(
    "does not mark a %s sale paid while card payments are set to an integrated terminal",
    async (choice) => {
      const { rpc } = await openRegister(saved, { card_mode: "integrated" });
      typeLine(1, { name: "Tea", price: "3" });
      fireEvent.click(screen.getByLabelText(choice));
      if (choice !== "Card") fireEvent.change(screen.getByLabelText("Cash part"), { target: { value: "1" } });
      expect(screen.getByText(INTEGRATED_CARD_REFUSAL)).toBeTruthy();
      await completeSale();
      expect(screen.getByRole("alert").textContent).toBe(INTEGRATED_CARD_REFUSAL);
      expect(rpc).not.toHaveBeenCalled();
    },
  );

  it("adds a tip as its own line at tax rate 0, in the total the cash must cover", async () => {
    const { rpc, completed } = await openRegister(saved);
    typeLine(1, { name: "Coffee", price: "5", tax: "10" });
    fireEvent.change(screen.getByLabelText("Tip"), { target: { value: "1.5" } });
    expect(within(screen.getByLabelText("Totals")).getByText("$7.00")).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Cash received"), { target: { value: "10" } });
    await completeSale();
    expect(rpc.mock.calls[0]?.[1]).toMatchObject({
      p_total_amount: 7,
      p_tax_amount: 0.5,
      p_items: [
        { name: "Coffee", total_amount: 5, tax_rate: 10 },
        { name: "Tip", quantity: 1, unit_price: 1.5, total_amount: 1.5, tax_rate: 0 },
      ],
    });
    expect(completed[0]?.record).toMatchObject({ change: 3 });
  });

  it.each([
    ["no lines", () => undefined, "Add at least one line."],
    ["a line without a name", () => typeLine(1, { name: "", price: "3" }), "Line 1: enter the item name."],
    ["a zero quantity", () => typeLine(1, { name: "Tea", quantity: "0", price: "3" }), "Line 1 quantity: enter a quantity such as 1 or 2.5."],
    ["a quantity in hexadecimal", () => typeLine(1, { name: "Tea", quantity: "0x10", price: "3" }), "Line 1 quantity: enter a quantity such as 1 or 2.5."],
    ["a quantity with an exponent", () => typeLine(1, { name: "Tea", quantity: "1e3", price: "3" }), "Line 1 quantity: enter a quantity such as 1 or 2.5."],
    ["a quantity with four decimals", () => typeLine(1, { name: "Tea", quantity: "1.2345", price: "3" }), "Line 1 quantity: enter a quantity such as 1 or 2.5."],
    ["a tax rate over 100", () => typeLine(1, { name: "Tea", price: "3", tax: "101" }), "Line 1 tax rate: enter a rate from 0 to 100, such as 7.5."],
    ["a tax rate in hexadecimal", () => typeLine(1, { name: "Tea", price: "3", tax: "0x10" }), "Line 1 tax rate: enter a rate from 0 to 100, such as 7.5."],
    ["a price with an exponent", () => typeLine(1, { name: "Tea", price: "1e3" }), "Line 1 price: enter an amount such as 20.00."],
    ["a zero quantity on the line after a blank one, named as the screen numbers it", () => {
      fireEvent.click(screen.getByRole("button", { name: "Add line" }));
      typeLine(2, { name: "Second", quantity: "0", price: "1" });
    }, "Line 2 quantity: enter a quantity such as 1 or 2.5."],
    ["a price with a decimal comma", () => typeLine(1, { name: "Tea", price: "4,50" }), "Line 1 price: enter an amount such as 20.00."],
    ["a price below a cent", () => typeLine(1, { name: "Tea", price: "0.001" }), "Line 1 price: enter an amount such as 20.00."],
    ["a sale larger than the books hold", () => {
      typeLine(1, { name: "Gold", price: "999999999999" });
      fireEvent.click(screen.getByRole("button", { name: "Add line" }));
      typeLine(2, { name: "Gold", price: "1" });
    }, "The sale comes to more than $999,999,999,999.99, more than one sale can hold."],
    ["a negative tip", () => {
      typeLine(1, { name: "Tea", price: "3" });
      fireEvent.change(screen.getByLabelText("Tip"), { target: { value: "-1" } });
    }, "Tip: enter an amount such as 20.00."],
    ["cash received with a decimal comma", () => {
      typeLine(1, { name: "Tea", price: "3" });
      fireEvent.change(screen.getByLabelText("Cash received"), { target: { value: "20,00" } });
    }, "Cash received: enter an amount such as 20.00."],
    ["a cash part with an exponent", () => {
      typeLine(1, { name: "Tea", price: "3" });
      fireEvent.click(screen.getByLabelText("Split cash and card"));
      fireEvent.change(screen.getByLabelText("Cash part"), { target: { value: "1e0" } });
    }, "Cash part: enter an amount such as 20.00."],
    ["too little cash", () => {
      typeLine(1, { name: "Tea", price: "3" });
      fireEvent.change(screen.getByLabelText("Cash received"), { target: { value: "2" } });
    }, "Cash received is less than the total."],
  ])("refuses %s without calling the backend", async (_name, enter, message) => {
    const { rpc } = await openRegister(saved);
    enter();
    await completeSale();
    expect(screen.getByRole("alert").textContent).toBe(message);
    expect(rpc).not.toHaveBeenCalled();
  });

  it("clears a message once the cashier edits, and keeps the button ahead of it", async () => {
    await openRegister(saved);
    typeLine(1, { name: "Tea", price: "3" });
    fireEvent.change(screen.getByLabelText("Cash received"), { target: { value: "2" } });
    await completeSale();
    const message = screen.getByRole("alert");
    const button = screen.getByRole("button", { name: "Complete sale" });
    // The message follows the button in the same row, so showing it cannot push the button down.
    expect(message.parentElement).toBe(button.parentElement);
    expect(button.compareDocumentPosition(message) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();

    fireEvent.change(screen.getByLabelText("Cash received"), { target: { value: "5" } });
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("rings the sale up in the register's shift and store", async () => {
    const { rpc } = await openRegister(saved, STANDALONE, { shift: { id: "shift-3", terminalId: "t-1", registerName: "Register 1", storeId: "st-7" } });
    typeLine(1, { name: "Tea", price: "3" });
    await completeSale();
    expect(rpc.mock.calls[0]?.[1]).toMatchObject({ p_session_id: "shift-3", p_store_id: "st-7", p_created_at: expect.any(String) });
  });

  it("shows a refusal of the backend and keeps the cart", async () => {
    await openRegister({ data: null, error: { message: "permission denied for business" }, status: 403 });
    typeLine(1, { name: "Tea", price: "3" });
    await completeSale();
    expect(screen.getByRole("alert").textContent).toBe("permission denied for business");
    expect((screen.getByLabelText("Item name") as HTMLInputElement).value).toBe("Tea");
  });

  it("moves on with Enter in a line, never completes the sale with it, and completes it with its shortcut", async () => {
    const { rpc } = await openRegister(saved);
    typeLine(1, { name: "Tea", price: "3" });
    const price = within(screen.getByRole("group", { name: "Line 1" })).getByLabelText("Price");
    fireEvent.keyDown(price, { key: "Enter" });
    const second = within(screen.getByRole("group", { name: "Line 2" })).getByLabelText("Item name");
    expect(document.activeElement).toBe(second);

    // Enter on the blank new line stays there; Enter in the tip does nothing.
    fireEvent.keyDown(second, { key: "Enter" });
    expect(screen.queryByRole("group", { name: "Line 3" })).toBeNull();
    expect(document.activeElement).toBe(second);
    fireEvent.keyDown(screen.getByLabelText("Tip"), { key: "Enter" });
    fireEvent.keyDown(price, { key: "Enter" });
    expect(document.activeElement).toBe(second);
    expect(rpc).not.toHaveBeenCalled();

    const button = screen.getByRole("button", { name: "Complete sale" });
    expect(button.getAttribute("aria-keyshortcuts")).toBe("Control+Enter");
    expect(button.nextElementSibling?.textContent).toBe("Ctrl+Enter");
    await act(async () => fireEvent.keyDown(screen.getByLabelText("Tip"), { key: "Enter", ctrlKey: true }));
    expect(await screen.findByText("Completed INV-000009")).toBeTruthy();
    expect(rpc).toHaveBeenCalledTimes(1);
  });

  it("puts the cursor in the new item name after Add line and after a new sale", async () => {
    let startOver = () => undefined as void;
    await openRegister(saved, STANDALONE, {
      renderComplete: (sale, onNewSale) => {
        startOver = onNewSale;
        return <p>Completed {sale.record.invoice_number}</p>;
      },
    });
    typeLine(1, { name: "Tea", price: "3" });
    fireEvent.click(screen.getByRole("button", { name: "Add line" }));
    expect(document.activeElement).toBe(within(screen.getByRole("group", { name: "Line 2" })).getByLabelText("Item name"));
    await completeSale();
    await screen.findByText("Completed INV-000009");
    act(() => startOver());
    expect(document.activeElement).toBe(screen.getByLabelText("Item name"));
  });

  it("rings the next sale up in the same fields, the register hidden meanwhile", async () => {
    let startOver = () => undefined as void;
    await openRegister(saved, STANDALONE, {
      renderComplete: (sale, onNewSale) => {
        startOver = onNewSale;
        return <p>Completed {sale.record.invoice_number}</p>;
      },
    });
    typeLine(1, { name: "Tea", price: "3" });
    fireEvent.click(screen.getByRole("button", { name: "Add line" }));
    typeLine(2, { name: "Scone", price: "2" });
    const first = screen.getAllByLabelText("Item name")[0] as HTMLInputElement;
    const tip = screen.getByLabelText("Tip");
    await completeSale();
    await screen.findByText("Completed INV-000009");
    expect(screen.queryByRole("heading", { name: "Register" })).toBeNull();
    expect(first.isConnected && first.closest("main")?.hidden).toBe(true);

    act(() => startOver());
    expect(screen.getByRole("heading", { name: "Register" })).toBeTruthy();
    expect(screen.getAllByRole("group", { name: /^Line / })).toHaveLength(1);
    expect(screen.getByLabelText("Item name")).toBe(first);
    expect(first.value).toBe("");
    expect(screen.getByLabelText("Tip")).toBe(tip);
  });

  it("keeps the sale being rung up on the device for its register until it is completed or cleared", async () => {
    const storage = new MemoryQueueStorage();
    const register1 = { shift: { id: "s-1", terminalId: "t-1", registerName: "Register 1", storeId: "st-1" } };
    await openRegister(saved, STANDALONE, register1, storage);
    typeLine(1, { name: "Tea", quantity: "2", price: "3" });
    fireEvent.change(screen.getByLabelText("Tip"), { target: { value: "1" } });
    cleanup();

    // Another register of the business starts empty; this one finds the sale as it was left.
    await openRegister(saved, STANDALONE, { shift: { ...register1.shift, id: "s-2", terminalId: "t-2" } }, storage);
    expect((screen.getByLabelText("Item name") as HTMLInputElement).value).toBe("");
    cleanup();
    await openRegister(saved, STANDALONE, register1, storage);
    const line = within(screen.getByRole("group", { name: "Line 1" }));
    expect([line.getByLabelText("Item name"), line.getByLabelText("Quantity"), screen.getByLabelText("Tip")].map((input) => (input as HTMLInputElement).value)).toEqual(["Tea", "2", "1"]);

    fireEvent.click(screen.getByRole("button", { name: "Clear sale" }));
    expect((screen.getByLabelText("Item name") as HTMLInputElement).value).toBe("");
    expect(storage.getItem("korvane_pos_cart::b1::t-1")).toBeNull();

    typeLine(1, { name: "Scone", price: "2" });
    expect(storage.getItem("korvane_pos_cart::b1::t-1")).toContain("Scone");
    await completeSale();
    await screen.findByText("Completed INV-000009");
    expect(storage.getItem("korvane_pos_cart::b1::t-1")).toBeNull();
  });

  it("completes a sale left during its save with the same key after a reload, and a changed sale with a new one", async () => {
    const storage = new MemoryQueueStorage();
    const register1 = { shift: { id: "s-1", terminalId: "t-1", registerName: "Register 1", storeId: "st-1" } };
    // Types what is asked, completes, and reloads (the screen goes) with the save still under way or done.
    const keyOfSave = async (backend: "never answers" | "answers", type?: { name: string; price: string }) => {
      const hanging = vi.fn((_name: string, _args: Record<string, unknown>) => new Promise<Answer>(() => undefined));
      const { rpc } = await openRegister(
        saved,
        STANDALONE,
        backend === "never answers" ? { ...register1, saleDependencies: { backend: { rpc: hanging }, storage } } : register1,
        storage,
      );
      if (type) typeLine(1, type);
      await completeSale();
      if (backend === "answers") await screen.findByText("Completed INV-000009");
      cleanup();
      const [call] = backend === "never answers" ? hanging.mock.calls : rpc.mock.calls;
      return call?.[1].p_idempotency_key;
    };

    const first = await keyOfSave("never answers", { name: "Tea", price: "3" });
    expect(first).toEqual(expect.any(String));
    // The same sale again: the backend answers the first save if it was made.
    expect(await keyOfSave("answers")).toBe(first);

    const second = await keyOfSave("never answers", { name: "Tea", price: "3" });
    expect(second).not.toBe(first);
    expect(await keyOfSave("answers", { name: "Tea", price: "3.50" })).not.toBe(second);
  });

  describe("the key of a completion", () => {
    const register1 = { shift: { id: "s-1", terminalId: "t-1", registerName: "Register 1", storeId: "st-1" } };
    const cartKey = "korvane_pos_cart::b1::t-1";
    const keyOf = (rpc: { mock: { calls: Array<[string, Record<string, unknown>]> } }, index: number) => rpc.mock.calls[index]?.[1].p_idempotency_key;

    it("is kept on the device before the request is sent", async () => {
      const storage = new MemoryQueueStorage();
      let storedAtSend: unknown = "not sent";
      const rpc = vi.fn(async (_name: string, args: Record<string, unknown>) => {
        storedAtSend = JSON.parse(storage.getItem(cartKey) ?? "{}").attempt?.key;
        expect(storedAtSend).toBe(args.p_idempotency_key);
        return saved;
      });
      await openRegister(saved, STANDALONE, { ...register1, saleDependencies: { backend: { rpc }, storage } }, storage);
      typeLine(1, { name: "Tea", price: "3" });
      await completeSale();
      await screen.findByText("Completed INV-000009");
      expect(storedAtSend).toEqual(expect.any(String));
    });

    it("is new for a sale whose tender changed after a save that hung, and the same for the unchanged sale", async () => {
      const storage = new MemoryQueueStorage();
      const hanging = vi.fn((_name: string, _args: Record<string, unknown>) => new Promise<Answer>(() => undefined));
      await openRegister(saved, STANDALONE, { ...register1, saleDependencies: { backend: { rpc: hanging }, storage } }, storage);
      typeLine(1, { name: "Tea", price: "3" });
      fireEvent.change(screen.getByLabelText("Cash received"), { target: { value: "5" } });
      await completeSale();
      cleanup();

      await openRegister(saved, STANDALONE, { ...register1, saleDependencies: { backend: { rpc: hanging }, storage } }, storage);
      await completeSale();
      expect(keyOf(hanging, 1)).toBe(keyOf(hanging, 0));
      cleanup();

      await openRegister(saved, STANDALONE, { ...register1, saleDependencies: { backend: { rpc: hanging }, storage } }, storage);
      fireEvent.change(screen.getByLabelText("Cash received"), { target: { value: "10" } });
      await completeSale();
      expect(keyOf(hanging, 2)).toEqual(expect.any(String));
      expect(keyOf(hanging, 2)).not.toBe(keyOf(hanging, 0));
    });

    it("is new for an identical sale after New sale", async () => {
      let startOver = () => undefined as void;
      const { rpc } = await openRegister(saved, STANDALONE, {
        ...register1,
        renderComplete: (sale, onNewSale) => {
          startOver = onNewSale;
          return <p>Completed {sale.record.invoice_number}</p>;
        },
      });
      for (let round = 0; round < 2; round++) {
        typeLine(1, { name: "Tea", price: "3" });
        await completeSale();
        await screen.findByText("Completed INV-000009");
        act(() => startOver());
      }
      expect(keyOf(rpc, 1)).toEqual(expect.any(String));
      expect(keyOf(rpc, 1)).not.toBe(keyOf(rpc, 0));
    });

    it("clears the sale kept for the register when its save ends after the register screen was left", async () => {
      const storage = new MemoryQueueStorage();
      let answer: (value: Answer) => void = () => undefined;
      const late = vi.fn((_name: string, _args: Record<string, unknown>) => new Promise<Answer>((resolve) => (answer = resolve)));
      await openRegister(saved, STANDALONE, { ...register1, saleDependencies: { backend: { rpc: late }, storage } }, storage);
      typeLine(1, { name: "Tea", price: "3" });
      await completeSale();
      expect(storage.getItem(cartKey)).toContain("Tea");
      cleanup();
      await act(async () => answer(saved));
      expect(storage.getItem(cartKey)).toBeNull();
    });
  });

  it("keeps further sales at once once the backend was found out of reach, and sends them all as soon as it answers, on the sale-complete screen", async () => {
    const storage = new MemoryQueueStorage();
    let reachable = false;
    // Asks often, and its answers come at once: a busy machine only delays them.
    const network = createNetworkStatus(true, undefined, { check: async () => reachable, everyMs: 20, limitMs: 1_000 });
    const rpc = vi.fn(async (_name: string, _args: Record<string, unknown>): Promise<Answer> =>
      reachable ? saved : { data: null, error: { message: "TypeError: Failed to fetch" }, status: 0 },
    );
    let startOver = () => undefined as void;
    await openRegister(saved, STANDALONE, {
      shift: { id: "s-1", terminalId: "t-1", registerName: "Register 1", storeId: "st-1" },
      saleDependencies: { backend: { rpc }, storage },
      offlineSales: { backend: { rpc }, storage: () => storage, network },
      renderComplete: (sale, onNewSale) => {
        startOver = onNewSale;
        return <p>Completed {sale.record.invoice_number}</p>;
      },
    }, storage);
    typeLine(1, { name: "Tea", price: "3" });
    await completeSale();
    await screen.findByText(/^Completed OFFLINE-/);
    expect(network.get()).toBe("offline");
    expect(rpc).toHaveBeenCalledTimes(1);

    act(() => startOver());
    typeLine(1, { name: "Scone", price: "2" });
    await completeSale();
    await screen.findByText(/^Completed OFFLINE-/);
    // Kept without a try: the backend has not answered since.
    expect(rpc).toHaveBeenCalledTimes(1);
    expect(listQueuedSales(storage, "b1").sales).toHaveLength(2);

    reachable = true;
    await waitFor(() => expect(listQueuedSales(storage, "b1").sales).toEqual([]), { timeout: 5_000 });
    expect(screen.getByText(/^Completed OFFLINE-/)).toBeTruthy();
    expect(network.get()).toBe("online");
    const sent = rpc.mock.calls.slice(1).map(([, args]) => args.p_idempotency_key);
    expect(new Set(sent)).toEqual(new Set([rpc.mock.calls[0]?.[1].p_idempotency_key, expect.any(String)]));
    expect(sent).toHaveLength(2);
  });
});

describe("register fields and keys", () => {
  afterEach(cleanup);

  const lineInput = (line: number, label: string) => within(screen.getByRole("group", { name: `Line ${line}` })).getByLabelText(label);

  it("works the line total out on the quantity the backend keeps, three decimals", async () => {
    const { rpc } = await openRegister(saved);
    typeLine(1, { name: "Cheese", quantity: "1.125", price: "3.99" });
    expect(within(screen.getByLabelText("Totals")).getAllByText("$4.49")).toHaveLength(2);
    await completeSale();
    expect(rpc.mock.calls[0]?.[1]).toMatchObject({ p_total_amount: 4.49, p_items: [{ quantity: 1.125, unit_price: 3.99, total_amount: 4.49 }] });
  });

  it("completes a sale of exactly the largest amount the books hold", async () => {
    const { rpc, completed } = await openRegister(saved);
    typeLine(1, { name: "Gold", price: "999999999999.99" });
    await completeSale();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(rpc.mock.calls[0]?.[1]).toMatchObject({ p_total_amount: 999_999_999_999.99, p_payments: [{ payment_mode: "cash", amount: 999_999_999_999.99 }] });
    expect(completed).toHaveLength(1);
  });

  it.each<[string, () => void, () => HTMLElement]>([
    ["a line without a name", () => typeLine(1, { name: "", price: "3" }), () => lineInput(1, "Item name")],
    ["a quantity", () => typeLine(1, { name: "Tea", quantity: "0x10", price: "3" }), () => lineInput(1, "Quantity")],
    ["a price of the second line", () => {
      typeLine(1, { name: "Tea", price: "3" });
      fireEvent.click(screen.getByRole("button", { name: "Add line" }));
      typeLine(2, { name: "Bun", price: "4,50" });
    }, () => lineInput(2, "Price")],
    ["a tax rate", () => typeLine(1, { name: "Tea", price: "3", tax: "101" }), () => lineInput(1, "Tax rate (%)")],
    ["a tip", () => {
      typeLine(1, { name: "Tea", price: "3" });
      fireEvent.change(screen.getByLabelText("Tip"), { target: { value: "-1" } });
    }, () => screen.getByLabelText("Tip")],
    ["too little cash", () => {
      typeLine(1, { name: "Tea", price: "3" });
      fireEvent.change(screen.getByLabelText("Cash received"), { target: { value: "2" } });
    }, () => screen.getByLabelText("Cash received")],
    ["a cash part", () => {
      typeLine(1, { name: "Tea", price: "3" });
      fireEvent.click(screen.getByLabelText("Split cash and card"));
      fireEvent.change(screen.getByLabelText("Cash part"), { target: { value: "5" } });
    }, () => screen.getByLabelText("Cash part")],
  ])("puts the cursor in the refused field: %s", async (_name, enter, field) => {
    await openRegister(saved);
    enter();
    screen.getByRole("button", { name: "Complete sale" }).focus();
    await completeSale();
    expect(screen.getByRole("alert")).toBeTruthy();
    expect(document.activeElement).toBe(field());
  });

  it("opens with the cursor in the item name, in the last line of a sale left on the register", async () => {
    const storage = new MemoryQueueStorage();
    const register1 = { shift: { id: "s-1", terminalId: "t-1", registerName: "Register 1", storeId: "st-1" } };
    await openRegister(saved, STANDALONE, register1, storage);
    expect(document.activeElement).toBe(lineInput(1, "Item name"));
    typeLine(1, { name: "Tea", price: "3" });
    fireEvent.click(screen.getByRole("button", { name: "Add line" }));
    typeLine(2, { name: "Bun", price: "2" });
    screen.getByRole("button", { name: "Add line" }).focus();
    cleanup();

    await openRegister(saved, STANDALONE, register1, storage);
    expect(document.activeElement).toBe(lineInput(2, "Item name"));
  });
});
