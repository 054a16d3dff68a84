// A stand-in for the backend client's function call: records each request body and
// answers with whatever the test's handler returns (or throws).
import type { FunctionCaller } from "@/features/till/card-readers";

export interface FunctionAnswer {
  data: unknown;
  error: unknown;
}

export class FakeFunctions implements FunctionCaller {
  readonly calls: Array<{ name: string; body: Record<string, unknown> }> = [];

  constructor(private readonly handler: (body: Record<string, unknown>, name: string) => FunctionAnswer | Promise<FunctionAnswer>) {}

  readonly functions = {
    invoke: async (name: string, options: { body: Record<string, unknown> }): Promise<FunctionAnswer> => {
      this.calls.push({ name, body: options.body });
      return this.handler(options.body, name);
    },
  };
}

/** A failed call as supabase-js reports a non-2xx answer: the response rides along as `context`. */
export function httpFailure(status: number, body: string): { message: string; context: Response } {
  return { message: "Edge Function returned a non-2xx status code", context: new Response(body, { status }) };
}
