// Notices to the user: a title, an optional description and a variant, one at a time,
// closing by themselves after 5000 ms unless given another duration.
import { toast as sonnerToast } from "sonner";

export const TOAST_DURATION_MS = 5000;

export type ToastVariant = "default" | "destructive" | "success";

export interface ToastOptions {
  title?: string;
  description?: string;
  variant?: ToastVariant;
  duration?: number;
  action?: { label: string; onClick: () => void };
}

/** Shows a notice; answers its id. */
export function toast(options: ToastOptions): string | number {
  const { title, description, variant = "default", duration = TOAST_DURATION_MS, action } = options;
  // A notice with only a description shows it as its headline.
  const headline = title ?? description ?? "";
  const details = title === undefined ? undefined : description;
  const settings = { description: details, duration, action };
  if (variant === "destructive") return sonnerToast.error(headline, settings);
  if (variant === "success") return sonnerToast.success(headline, settings);
  return sonnerToast(headline, settings);
}
