// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter, Route, Routes } from "react-router-dom";
import { afterEach, describe, expect, it, vi } from "vitest";
import { AuthProvider } from "@/shared/session/auth-context";
import { SIGN_IN_NO_ANSWER, SIGN_IN_SERVER_FAILED, SIGN_IN_UNREACHABLE } from "@/shared/session/sign-in-answer";
import { createFakeAuthClient, type FakeAuthOptions } from "@/shared/testing/fake-auth-client";
import { SignInPage } from "./sign-in-page";

function renderSignIn(options: FakeAuthOptions = {}) {
  const fake = createFakeAuthClient({
    email: "owner@shop.test",
    password: "Right-pass1!",
    profile: { id: "u1", business_id: "b1", full_name: "Ada", role: "owner" },
    business: { id: "b1", name: "Corner Shop" },
  }, options);
  render(
    <AuthProvider client={fake.client} forgetSession={fake.forget} deviceStorage={null}>
      <MemoryRouter initialEntries={[{ pathname: "/login", state: { from: "/pos" } }]}>
        <Routes>
          <Route path="/login" element={<SignInPage />} />
          <Route path="/pos" element={<p>Register page</p>} />
        </Routes>
      </MemoryRouter>
    </AuthProvider>,
  );
  return fake;
}

async function signInWith(email: string, password: string) {
  fireEvent.change(await screen.findByLabelText("E-mail"), { target: { value: email } });
  fireEvent.change(screen.getByLabelText("Password"), { target: { value: password } });
  // As a pointer does in Chromium, the click puts the focus on the button.
  const button = screen.getByRole("button", { name: "Sign in" });
  button.focus();
  await act(async () => button.click());
}

describe("sign-in", () => {
  afterEach(cleanup);

  it("goes on to the page the visitor wanted", async () => {
    renderSignIn();
    await signInWith("  owner@shop.test ", "Right-pass1!");
    expect(await screen.findByText("Register page")).toBeTruthy();
  });

  it.each([
    ["a wrong password", "owner@shop.test", "wrong", "Invalid login credentials", "Password"],
    ["empty fields", "", "", "Enter your e-mail and password.", "E-mail"],
    ["an empty password", "owner@shop.test", "", "Enter your e-mail and password.", "Password"],
  ])("shows why %s fails and stays, with the cursor back in the form", async (_name, email, password, message, field) => {
    renderSignIn();
    await signInWith(email, password);
    expect((await screen.findByRole("alert")).textContent).toBe(message);
    expect(screen.queryByText("Register page")).toBeNull();
    expect(document.activeElement).toBe(screen.getByLabelText(field));
  });

  it("has the cursor in the e-mail field", async () => {
    renderSignIn();
    expect(document.activeElement).toBe(await screen.findByLabelText("E-mail"));
  });

  it.each<[string, FakeAuthOptions["signInBackend"], string]>([
    ["cannot be reached", "down", SIGN_IN_UNREACHABLE],
    ["makes the client throw", "throws", SIGN_IN_UNREACHABLE],
    ["answers from a failing gateway", "gateway", SIGN_IN_SERVER_FAILED],
    // Its own text is not for the cashier when the server itself failed.
    ["answers that it failed itself", "failing", SIGN_IN_SERVER_FAILED],
  ])("says in words that the backend %s, and the button works again", async (_name, backend, message) => {
    const { signInCalls } = renderSignIn({ signInBackend: backend });
    await signInWith("owner@shop.test", "Right-pass1!");
    expect((await screen.findByRole("alert")).textContent).toBe(message);
    expect(screen.queryByText(/Failed to fetch|Load failed|TypeError|\{\}|Database error/)).toBeNull();
    await act(async () => screen.getByRole("button", { name: "Sign in" }).click());
    expect(signInCalls).toHaveLength(2);
  });

  it("gives up on a backend that never answers after 8 s, and the button works again", async () => {
    vi.useFakeTimers();
    try {
      const { signInCalls } = renderSignIn({ signInBackend: "hangs" });
      await act(async () => undefined);
      fireEvent.change(screen.getByLabelText("E-mail"), { target: { value: "owner@shop.test" } });
      fireEvent.change(screen.getByLabelText("Password"), { target: { value: "Right-pass1!" } });
      await act(async () => screen.getByRole("button", { name: "Sign in" }).click());
      const waiting = screen.getByRole("button", { name: "Signing in\u2026" }) as HTMLButtonElement;
      expect(waiting.disabled).toBe(true);
      await act(async () => vi.advanceTimersByTime(7_999));
      expect(screen.queryByRole("alert")).toBeNull();
      await act(async () => vi.advanceTimersByTime(1));
      expect(screen.getByRole("alert").textContent).toBe(SIGN_IN_NO_ANSWER);
      expect(document.activeElement).toBe(screen.getByLabelText("Password"));
      const button = screen.getByRole("button", { name: "Sign in" }) as HTMLButtonElement;
      expect(button.disabled).toBe(false);
      await act(async () => button.click());
      expect(signInCalls).toHaveLength(2);
    } finally {
      vi.useRealTimers();
    }
  });

  it("stays on sign-in when the backend answers a sign-in after the screen gave up on it", async () => {
    vi.useFakeTimers();
    try {
      const fake = renderSignIn({ signInBackend: "late" });
      await act(async () => undefined);
      fireEvent.change(screen.getByLabelText("E-mail"), { target: { value: "owner@shop.test" } });
      fireEvent.change(screen.getByLabelText("Password"), { target: { value: "Right-pass1!" } });
      await act(async () => screen.getByRole("button", { name: "Sign in" }).click());
      await act(async () => void (await vi.advanceTimersByTimeAsync(8_000)));
      expect(screen.getByRole("alert").textContent).toBe(SIGN_IN_NO_ANSWER);

      await act(async () => {
        fake.answerSignIns();
        await vi.advanceTimersByTimeAsync(10_000);
      });
      expect(screen.queryByText("Register page")).toBeNull();
      expect(screen.getByRole("heading", { name: "Sign in to Korvane POS" })).toBeTruthy();
      expect(fake.stored()).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });
});
