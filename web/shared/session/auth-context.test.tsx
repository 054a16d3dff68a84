// @vitest-environment jsdom
import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createFakeAuthClient, type FakeAccount } from "@/shared/testing/fake-auth-client";
import { AuthProvider } from "./auth-context";
import { useAuth } from "./use-auth";
import { useCurrency } from "@/shared/currency/use-currency";

function Probe() {
  const auth = useAuth();
  const { formatAmount, code } = useCurrency();
  if (auth.loading) return <p>Loading</p>;
  return (
    <div>
      <p>user: {auth.user?.email ?? "none"}</p>
      <p>profile: {auth.userProfile?.full_name ?? "none"}</p>
      <p>business: {auth.business?.name ?? "none"}</p>
      <p>amount: {formatAmount(1234.5)} {code}</p>
      <button onClick={() => void auth.signIn("owner@shop.test", "right")}>sign in</button>
      <button onClick={() => void auth.signOut()}>sign out</button>
    </div>
  );
}

function account(role: string, currency: string | null): FakeAccount {
  return {
    email: "owner@shop.test",
    password: "right",
    profile: { id: "u1", business_id: "b1", full_name: "Ada Owner", role },
    business: { id: "b1", name: "Corner Shop", currency, address: "1 High St" },
  };
}

describe("owner session", () => {
  afterEach(cleanup);

  it("signs in, then reads the profile and the business of that profile", async () => {
    const { client, reads } = createFakeAuthClient(account("owner", "EUR"));
    render(<AuthProvider client={client}><Probe /></AuthProvider>);
    expect(await screen.findByText("user: none")).toBeTruthy();
    expect(screen.getByText("amount: $1,234.50 USD")).toBeTruthy();

    act(() => screen.getByRole("button", { name: "sign in" }).click());
    expect(await screen.findByText("profile: Ada Owner")).toBeTruthy();
    expect(screen.getByText("business: Corner Shop")).toBeTruthy();
    expect(screen.getByText("amount: €1,234.50 EUR")).toBeTruthy();
    expect(reads).toEqual(["user_profiles?id=u1", "businesses?id=b1"]);
  });

  it("restores a stored session without signing in again", async () => {
    const { client } = createFakeAuthClient(account("owner", "USD"), { signedIn: true });
    render(<AuthProvider client={client}><Probe /></AuthProvider>);
    expect(await screen.findByText("business: Corner Shop")).toBeTruthy();
  });

  it.each([
    ["staff", "none"],
    ["manager", "none"],
    ["admin", "Ada Owner"],
  ])("a %s account has profile %s", async (role, shown) => {
    const { client } = createFakeAuthClient(account(role, "USD"), { signedIn: true });
    render(<AuthProvider client={client}><Probe /></AuthProvider>);
    await waitFor(() => expect(screen.getByText("business: Corner Shop")).toBeTruthy());
    expect(screen.getByText(`profile: ${shown}`)).toBeTruthy();
  });

  it.each([
    ["answers", "answers"],
    ["cannot be reached", "down"],
    ["never answers", "hangs"],
  ] as const)("signs out on this device at once when the backend %s", async (_name, signOutBackend) => {
    const { client, revoked } = createFakeAuthClient(account("owner", "USD"), { signedIn: true, signOutBackend });
    const forgetSession = vi.fn();
    render(<AuthProvider client={client} forgetSession={forgetSession}><Probe /></AuthProvider>);
    await screen.findByText("business: Corner Shop");
    act(() => screen.getByRole("button", { name: "sign out" }).click());
    expect(await screen.findByText("user: none")).toBeTruthy();
    expect(forgetSession).toHaveBeenCalledTimes(1);
    expect(revoked).toEqual(["token"]);
  });

  it("formats an unknown business currency as US dollars", async () => {
    const { client } = createFakeAuthClient(account("owner", "XYZ"), { signedIn: true });
    render(<AuthProvider client={client}><Probe /></AuthProvider>);
    expect(await screen.findByText("amount: $1,234.50 USD")).toBeTruthy();
  });
});
