// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter, Route, Routes } from "react-router-dom";
import { afterEach, describe, expect, it } from "vitest";
import { AuthProvider } from "@/shared/session/auth-context";
import { createFakeAuthClient } from "@/shared/testing/fake-auth-client";
import { SignInPage } from "./sign-in-page";

function renderSignIn() {
  const { client } = createFakeAuthClient({
    email: "owner@shop.test",
    password: "Right-pass1!",
    profile: { id: "u1", business_id: "b1", full_name: "Ada", role: "owner" },
    business: { id: "b1", name: "Corner Shop" },
  });
  render(
    <AuthProvider client={client}>
      <MemoryRouter initialEntries={[{ pathname: "/login", state: { from: "/pos" } }]}>
        <Routes>
          <Route path="/login" element={<SignInPage />} />
          <Route path="/pos" element={<p>Register page</p>} />
        </Routes>
      </MemoryRouter>
    </AuthProvider>,
  );
}

async function signInWith(email: string, password: string) {
  fireEvent.change(await screen.findByLabelText("E-mail"), { target: { value: email } });
  fireEvent.change(screen.getByLabelText("Password"), { target: { value: password } });
  await act(async () => screen.getByRole("button", { name: "Sign in" }).click());
}

describe("sign-in", () => {
  afterEach(cleanup);

  it("goes on to the page the visitor wanted", async () => {
    renderSignIn();
    await signInWith("  owner@shop.test ", "Right-pass1!");
    expect(await screen.findByText("Register page")).toBeTruthy();
  });

  it.each([
    ["a wrong password", "owner@shop.test", "wrong", "Invalid login credentials"],
    ["empty fields", "", "", "Enter your e-mail and password."],
  ])("shows why %s fails and stays", async (_name, email, password, message) => {
    renderSignIn();
    await signInWith(email, password);
    expect((await screen.findByRole("alert")).textContent).toBe(message);
    expect(screen.queryByText("Register page")).toBeNull();
  });
});
