// @vitest-environment jsdom
import { act, cleanup, render, screen } from "@testing-library/react";
import { MemoryRouter, Route, Routes } from "react-router-dom";
import { afterEach, describe, expect, it } from "vitest";
import { createFakeAuthClient, type FakeAccount } from "@/shared/testing/fake-auth-client";
import { AuthProvider } from "@/shared/session/auth-context";
import { RequireAuth } from "./require-auth";

const owner: FakeAccount = {
  email: "o@shop.test",
  password: "x",
  profile: { id: "u1", business_id: "b1", full_name: "Ada", role: "owner" },
  business: { id: "b1", name: "Corner Shop" },
};

function app(account: FakeAccount, signedIn: boolean) {
  const { client } = createFakeAuthClient(account, { signedIn });
  return (
    <AuthProvider client={client}>
      <MemoryRouter initialEntries={["/pos"]}>
        <Routes>
          <Route path="/login" element={<p>Sign-in page</p>} />
          <Route path="/pos" element={<RequireAuth><p>Register page</p></RequireAuth>} />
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
});
