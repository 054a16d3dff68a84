// Bounds one step of a status check: a silent backend or print agent must not hold the
// till in "checking". The operation is not cancelled; its late result is ignored.

export function withTimeout<T, F>(operation: PromiseLike<T> | (() => PromiseLike<T>), limitMs: number, fallback: F): Promise<T | F> {
  return new Promise<T | F>((resolve) => {
    let settled = false;
    const settle = (value: T | F) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      resolve(value);
    };
    const timer = setTimeout(() => settle(fallback), limitMs);
    let pending: PromiseLike<T>;
    try {
      pending = typeof operation === "function" ? operation() : operation;
    } catch {
      settle(fallback);
      return;
    }
    Promise.resolve(pending).then(settle, () => settle(fallback));
  });
}
