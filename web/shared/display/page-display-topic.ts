// The page's single customer-display topic hub, on the shared backend client.
import { customSupabaseClient } from "@/shared/data/backend-client";
import { createDisplayTopicHub, type TopicBackend } from "./display-topic";

export const pageDisplayTopicHub = createDisplayTopicHub(() => customSupabaseClient as unknown as TopicBackend);
