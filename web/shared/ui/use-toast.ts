import { toast } from "./toast";

/** The page's notices, as a hook for components. */
export function useToast(): { toast: typeof toast } {
  return { toast };
}
