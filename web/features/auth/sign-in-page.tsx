import { useEffect, useRef, useState, type FormEvent } from "react";
import { Navigate, useLocation } from "react-router-dom";
import { useAuth } from "@/shared/session/use-auth";

/** Password sign-in of an owner account. */
export function SignInPage() {
  const { session, loading, signIn } = useAuth();
  const location = useLocation();
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  // A message sends the cursor back into the form: to the field still to fill in, else to
  // the password, selected, to be typed again or sent again with Enter.
  const emailRef = useRef<HTMLInputElement>(null);
  const passwordRef = useRef<HTMLInputElement>(null);
  const [refocus, setRefocus] = useState<{ field: "email" | "password" } | null>(null);
  useEffect(() => {
    if (!refocus) return;
    const input = (refocus.field === "email" ? emailRef : passwordRef).current;
    input?.focus();
    input?.select();
  }, [refocus]);

  const from = (location.state as { from?: string } | null)?.from ?? "/pos";
  if (!loading && session) return <Navigate to={from} replace />;

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (email.trim() === "" || password === "") {
      setError("Enter your e-mail and password.");
      setRefocus({ field: email.trim() === "" ? "email" : "password" });
      return;
    }
    setBusy(true);
    setError(null);
    const result = await signIn(email.trim(), password);
    setBusy(false);
    if (result.error) {
      setError(result.error);
      setRefocus({ field: "password" });
    }
  }

  return (
    <main className="signin card">
      <h1>Sign in to Korvane POS</h1>
      <form onSubmit={(event) => void submit(event)} noValidate>
        <label>
          E-mail
          <input type="email" autoComplete="username" autoFocus ref={emailRef} value={email} onChange={(e) => setEmail(e.target.value)} />
        </label>
        <label>
          Password
          <input type="password" autoComplete="current-password" ref={passwordRef} value={password} onChange={(e) => setPassword(e.target.value)} />
        </label>
        {error && <p role="alert" className="error">{error}</p>}
        <button type="submit" disabled={busy}>{busy ? "Signing in…" : "Sign in"}</button>
      </form>
    </main>
  );
}
