// Local storage in page memory, walkable key by key like the browser's, that counts reads
// and writes so tests can see what keeping one sale touches.
import type { QueueStorage } from "../offline-sale-queue";

export class MemoryQueueStorage implements QueueStorage {
  readonly data = new Map<string, string>();
  reads: string[] = [];
  writes: string[] = [];

  get length(): number {
    return this.data.size;
  }

  key(index: number): string | null {
    return [...this.data.keys()][index] ?? null;
  }

  getItem(key: string): string | null {
    this.reads.push(key);
    return this.data.get(key) ?? null;
  }

  setItem(key: string, value: string): void {
    this.writes.push(key);
    this.data.set(key, value);
  }

  removeItem(key: string): void {
    this.data.delete(key);
  }
}
