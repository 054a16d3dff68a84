// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { currentNotices, MAX_NOTICES } from "./toast";
import { Toaster } from "./toaster";
import { useToast } from "./use-toast";

function Notify({ onReady }: { onReady: (toast: ReturnType<typeof useToast>["toast"]) => void }) {
  onReady(useToast().toast);
  return null;
}

function liveRegion(politeness: "polite" | "assertive"): HTMLElement {
  const region = document.querySelector<HTMLElement>(`[aria-live="${politeness}"]`);
  if (!region) throw new Error(`no ${politeness} live region`);
  return region;
}

function noticeCard(title: string): HTMLElement {
  const card = screen.getByText(title).closest<HTMLElement>(".notice");
  if (!card) throw new Error(`no notice ${title}`);
  return card;
}

describe("useToast", () => {
  let show: ReturnType<typeof useToast>["toast"] = () => 0;
  beforeEach(() => {
    vi.useFakeTimers();
    render(
      <>
        <Toaster />
        <Notify onReady={(toast) => (show = toast)} />
      </>,
    );
  });
  function showNow(options: Parameters<typeof show>[0]) {
    let id = 0;
    act(() => void (id = show(options)));
    return id;
  }
  function advance(ms: number) {
    act(() => void vi.advanceTimersByTime(ms));
  }
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it.each([
    { given: undefined, closesAfter: 5000 },
    { given: 1500, closesAfter: 1500 },
    { given: 12_000, closesAfter: 12_000 },
  ])("shows title and description and closes by itself after $closesAfter ms (duration $given)", ({ given, closesAfter }) => {
    showNow({ title: "Receipt printed", description: "Sent to Counter", ...(given === undefined ? {} : { duration: given }) });
    const shown = within(liveRegion("polite"));
    expect(shown.getByText("Receipt printed")).toBeTruthy();
    expect(shown.getByText("Sent to Counter")).toBeTruthy();
    advance(closesAfter - 1);
    expect(screen.queryByText("Receipt printed")).not.toBeNull();
    advance(1);
    expect(screen.queryByText("Receipt printed")).toBeNull();
    expect(screen.queryByText("Sent to Counter")).toBeNull();
  });

  it("shows a description alone as the notice's headline", () => {
    showNow({ description: "Saved on this device" });
    expect(within(liveRegion("polite")).getByText("Saved on this device")).toBeTruthy();
  });

  // A screen reader reads out what is added to a live region it already follows; a region
  // that arrives with its text already in it is often not read at all.
  it.each([
    { variant: "destructive" as const, region: "assertive", other: "polite" },
    { variant: "default" as const, region: "polite", other: "assertive" },
    { variant: "success" as const, region: "polite", other: "assertive" },
    { variant: undefined, region: "polite", other: "assertive" },
  ] as const)("adds a $variant notice to the $region live region that was there before it", ({ variant, region, other }) => {
    const before = liveRegion(region);
    expect(before.textContent).toBe("");
    showNow({ title: "Could not save", description: "denied", ...(variant ? { variant } : {}) });
    expect(liveRegion(region)).toBe(before);
    expect(within(before).getByText("Could not save")).toBeTruthy();
    expect(liveRegion(other).textContent).toBe("");
    // The page's own alerts and statuses stay the only ones a query by role finds.
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("closes a notice with its close button, ending its timer, and leaves the others", () => {
    showNow({ title: "First" });
    showNow({ title: "Second", variant: "destructive" });
    act(() => within(liveRegion("assertive")).getByRole("button", { name: "Close notice" }).click());
    expect(screen.queryByText("Second")).toBeNull();
    expect(screen.getByText("First")).toBeTruthy();
    expect(vi.getTimerCount()).toBe(1);
  });

  // What holds a notice: the pointer on it, or the focus on its close button; and what lets go.
  const holds = {
    pointer: {
      take: (card: HTMLElement) => fireEvent.pointerEnter(card),
      release: (card: HTMLElement) => fireEvent.pointerLeave(card),
    },
    focus: {
      take: (card: HTMLElement) => within(card).getByRole("button", { name: "Close notice" }).focus(),
      release: () => (document.activeElement as HTMLElement).blur(),
    },
  };

  it.each(Object.keys(holds) as (keyof typeof holds)[])("waits while the %s is on a notice, then goes on with the time it had left", (hold) => {
    showNow({ title: "Receipt printed" });
    showNow({ title: "Printer offline", variant: "destructive", duration: 8000 });
    advance(3000);
    const card = noticeCard("Receipt printed");
    act(() => holds[hold].take(card));
    advance(60_000);
    // A notice that comes while they wait waits with them.
    showNow({ title: "Drawer opened", duration: 1000 });
    advance(60_000);
    expect(screen.getByText("Receipt printed")).toBeTruthy();
    expect(screen.getByText("Printer offline")).toBeTruthy();
    expect(screen.getByText("Drawer opened")).toBeTruthy();

    act(() => holds[hold].release(card));
    advance(1000);
    expect(screen.queryByText("Drawer opened")).toBeNull();
    advance(999);
    expect(screen.getByText("Receipt printed")).toBeTruthy();
    advance(1);
    expect(screen.queryByText("Receipt printed")).toBeNull();
    advance(2999);
    expect(screen.getByText("Printer offline")).toBeTruthy();
    advance(1);
    expect(screen.queryByText("Printer offline")).toBeNull();
  });

  it("lets the countdowns go on when a notice held by the pointer is closed under it", () => {
    showNow({ title: "Receipt printed", duration: Infinity });
    showNow({ title: "Drawer opened" });
    const card = noticeCard("Receipt printed");
    act(() => void fireEvent.pointerEnter(card));
    act(() => within(card).getByRole("button", { name: "Close notice" }).click());
    advance(5000);
    expect(screen.queryByText("Drawer opened")).toBeNull();
  });

  // Where the focus goes, instead of the page's body, when the notice whose close button has it closes.
  describe("the focus when its notice closes", () => {
    // Where the cashier was before going to the notices.
    let field: HTMLInputElement;
    beforeEach(() => void (field = document.body.appendChild(document.createElement("input"))));
    afterEach(() => field.remove());

    function focusFrom(from: HTMLElement, title: string) {
      act(() => from.focus());
      const close = within(noticeCard(title)).getByRole("button", { name: "Close notice" });
      act(() => close.focus());
      return close;
    }

    it("goes back where it was before it came to the notices", () => {
      showNow({ title: "Receipt printed" });
      act(() => focusFrom(field, "Receipt printed").click());
      expect(screen.queryByText("Receipt printed")).toBeNull();
      expect(document.activeElement).toBe(field);
    });

    it.each([
      { closing: "Second", next: "First", why: "the notice below it" },
      { closing: "First", next: "Second", why: "the notice above it, when it was the last" },
      { closing: "Failed", next: "Second", why: "the first other notice, below the failures" },
    ])("goes to $why", ({ closing, next }) => {
      showNow({ title: "First" });
      showNow({ title: "Second" });
      showNow({ title: "Failed", variant: "destructive" });
      act(() => focusFrom(field, closing).click());
      expect(screen.queryByText(closing)).toBeNull();
      expect(document.activeElement).toBe(within(noticeCard(next)).getByRole("button", { name: "Close notice" }));
    });

    it("goes on to the next notice when its notice is pushed out by a newer one", () => {
      for (let i = 1; i <= MAX_NOTICES; i++) showNow({ title: `Notice ${i}` });
      focusFrom(field, "Notice 1");
      showNow({ title: "Newest" });
      expect(screen.queryByText("Notice 1")).toBeNull();
      expect(document.activeElement).toBe(within(noticeCard("Notice 2")).getByRole("button", { name: "Close notice" }));
    });
  });

  it("keeps a notice with an endless duration until it is closed", () => {
    showNow({ title: "Printer offline", duration: Infinity });
    advance(60 * 60_000);
    expect(screen.getByText("Printer offline")).toBeTruthy();
    act(() => screen.getByRole("button", { name: "Close notice" }).click());
    expect(screen.queryByText("Printer offline")).toBeNull();
  });

  it("shows at most a few notices at once, the newest, and ends the timers of those pushed out", () => {
    for (let i = 1; i <= MAX_NOTICES + 4; i++) showNow({ title: `Notice ${i}` });
    expect(screen.getAllByRole("button", { name: "Close notice" })).toHaveLength(MAX_NOTICES);
    expect(screen.getByText(`Notice ${MAX_NOTICES + 4}`)).toBeTruthy();
    expect(screen.queryByText("Notice 1")).toBeNull();
    expect(vi.getTimerCount()).toBe(MAX_NOTICES);
  });

  it("ends every notice and timer when the toaster leaves the page", () => {
    showNow({ title: "Receipt printed" });
    showNow({ title: "Receipt printer not reached", variant: "destructive", duration: Infinity });
    cleanup();
    expect(currentNotices()).toHaveLength(0);
    expect(vi.getTimerCount()).toBe(0);
  });

  // A till shows a notice with many sales (a receipt printer that is not reached, for one):
  // one that has closed must leave nothing behind on the page, or memory grows all day.
  it("leaves no listener, timer or kept notice behind once notices have closed", () => {
    // Counted per target: a listener added to one and removed from the other is left over.
    const targets = [document, window] as const;
    const spies = targets.map((target) => [vi.spyOn(target, "addEventListener"), vi.spyOn(target, "removeEventListener")] as const);
    const open = () => spies.map(([added, removed]) => added.mock.calls.length - removed.mock.calls.length);
    // A first notice may set up what every later one shares (the test document's selector
    // engine adds its own listeners on first use); what notices leave is counted after it.
    showNow({ title: "Warm-up" });
    advance(6000);
    const before = open();
    for (let i = 0; i < 120; i++) {
      showNow({ title: `Receipt printer not reached ${i}`, variant: "destructive" });
      expect(screen.getByText(`Receipt printer not reached ${i}`)).toBeTruthy();
      // Shown and closed, as between two customers.
      advance(6000);
    }
    expect(screen.queryByText(/Receipt printer not reached/)).toBeNull();
    expect(open()).toEqual(before);
    expect(currentNotices()).toHaveLength(0);
    expect(vi.getTimerCount()).toBe(0);
  });
});
