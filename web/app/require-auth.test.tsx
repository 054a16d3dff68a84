// @vitest-environment jsdom
import { act, cleanup, render, screen } from "@testing-library/react";
import { MemoryRouter, Route, Routes } from "react-router-dom";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createNetworkStatus } from "@/shared/network/network-status";
import { createFakeAuthClient, type FakeAccount, type ReadBackend } from "@/shared/testing/fake-auth-client";
import { AuthProvider } from "@/shared/session/auth-context";
import { accountRowsKey } from "@/shared/session/remembered-account";
import { SIGN_IN_NO_ANSWER, SIGN_IN_UNREACHABLE } from "@/shared/session/sign-in-answer";
import { RequireAuth } from "./require-auth";
import { RequireModule } from "./require-module";

const owner: FakeAccount = {
  email: "o@shop.test",
  password: "x",
  profile: { id: "u1", business_id: "b1", full_name: "Ada", role: "owner" },
  business: { id: "b1", name: "Corner Shop" },
};

function app(account: FakeAccount, signedIn: boolean, entry = "/pos", client = createFakeAuthClient(account, { signedIn }).client, storage?: Storage) {
  return (
    // A network status of its own: the page's would have the kept-sales sender ask the real backend.
    <AuthProvider client={client} deviceStorage={storage ?? null} network={createNetworkStatus(true)}>
      <MemoryRouter initialEntries={[entry]}>
        <Routes>
          <Route path="/login" element={<p>Sign-in page</p>} />
          <Route path="/pos" element={<RequireAuth><p>Register page</p></RequireAuth>} />
          <Route path="/settings" element={<RequireAuth><p>Settings page</p></RequireAuth>} />
          <Route path="/customer-display" element={<RequireAuth bare><RequireModule module="pos"><p>Display page</p></RequireModule></RequireAuth>} />
        </Routes>
      </MemoryRouter>
    </AuthProvider>
  );
}

describe("signed-in area", () => {
  afterEach(cleanup);

  it("sends a visitor without a session to sign-in", async () => {
    render(app(owner, false));
    expect(await screen.findByText("Sign-in page")).toBeTruthy();
  });

  it("shows the page with the business and signs out back to sign-in", async () => {
    render(app(owner, true));
    expect(await screen.findByText("Register page")).toBeTruthy();
    expect(screen.getByText("Corner Shop")).toBeTruthy();
    await act(async () => screen.getByRole("button", { name: "Sign out" }).click());
    expect(await screen.findByText("Sign-in page")).toBeTruthy();
  });

  it("explains an account without a business instead of showing the page", async () => {
    render(app({ ...owner, profile: { ...owner.profile, business_id: null } }, true));
    expect((await screen.findByRole("alert")).textContent).toBe("This account is not linked to a business.");
    expect(screen.queryByText("Register page")).toBeNull();
  });

  it("leads to the register, the settings and the customer display from every staff screen", async () => {
    render(app(owner, true));
    await screen.findByText("Register page");
    const nav = screen.getByRole("navigation", { name: "Screens" });
    const links = [...nav.querySelectorAll("a")].map((a) => [a.textContent, a.getAttribute("href")]);
    expect(links).toEqual([["Register", "/pos"], ["Settings", "/settings"], ["Customer display", "/customer-display"]]);
    expect(nav.querySelector("a.active")?.textContent).toBe("Register");
    await act(async () => screen.getByRole("link", { name: "Settings" }).click());
    expect(await screen.findByText("Settings page")).toBeTruthy();
  });

  it("shows the customer display without the staff header", async () => {
    render(app(owner, true, "/customer-display"));
    expect(await screen.findByText("Display page")).toBeTruthy();
    expect(screen.queryByRole("navigation")).toBeNull();
    expect(screen.queryByRole("button", { name: "Sign out" })).toBeNull();
  });

  it("keeps an account without the register module off the customer display", async () => {
    render(app({ ...owner, profile: { ...owner.profile, role: "ca" } }, true, "/customer-display"));
    expect((await screen.findByRole("alert")).textContent).toBe("Your account does not have access to this screen.");
    expect(screen.queryByText("Display page")).toBeNull();
  });
});

describe("signed-in area when the backend is away at start", () => {
  afterEach(() => {
    cleanup();
    localStorage.clear();
    vi.useRealTimers();
  });

  const pass = (ms = 0) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

  it.each<[ReadBackend, string, number]>([
    ["down", SIGN_IN_UNREACHABLE, 0],
    ["throws", SIGN_IN_UNREACHABLE, 0],
    ["hangs", SIGN_IN_NO_ANSWER, 8_000],
  ])("with nothing remembered, a backend that %s is said in words, with Try again beside Sign out", async (mode, words, after) => {
    vi.useFakeTimers();
    const fake = createFakeAuthClient(owner, { signedIn: true, readBackend: mode });
    render(app(owner, true, "/pos", fake.client, localStorage));
    await pass();
    await pass(after);
    expect(screen.getByRole("alert").textContent).toBe(words);
    expect(document.body.textContent).not.toMatch(/Failed to fetch|Load failed|TypeError/);
    expect(screen.getByRole("button", { name: "Sign out" })).toBeTruthy();

    // Tried again while the backend is still away: the button waits, then comes back.
    act(() => screen.getByRole("button", { name: "Try again" }).click());
    await pass();
    if (after > 0) {
      expect(screen.getByRole("button", { name: "Trying again…" }).hasAttribute("disabled")).toBe(true);
      await pass(after);
    }
    expect(screen.getByRole("alert").textContent).toBe(words);

    fake.setReadBackend("answers");
    act(() => screen.getByRole("button", { name: "Try again" }).click());
    await pass();
    expect(screen.getByText("Register page")).toBeTruthy();
    expect(localStorage.getItem(accountRowsKey("u1"))).not.toBeNull();
  });

  it("opens the page with the rows remembered on this device when the backend never answers", async () => {
    render(app(owner, true, "/pos", undefined, localStorage));
    expect(await screen.findByText("Register page")).toBeTruthy();
    cleanup();

    vi.useFakeTimers();
    const fake = createFakeAuthClient(owner, { signedIn: true, readBackend: "hangs" });
    render(app(owner, true, "/pos", fake.client, localStorage));
    await pass();
    await pass(7_999);
    expect(screen.getByRole("status").textContent).toBe("Loading…");
    await pass(1);
    expect(screen.getByText("Register page")).toBeTruthy();
    expect(screen.getByText("Corner Shop")).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
