// Reads a server-sent-events body (the file named by the first argument) with
// eventsource-parser, fed in pieces of the size given by the second argument, and prints the
// "message" of every event whose data is a JSON object of "type" "friend_message", as one JSON
// list.
import { readFileSync } from "node:fs";
import { createParser } from "eventsource-parser";

const bytes = readFileSync(process.argv[2]);
const size = Number(process.argv[3] ?? bytes.length);
const messages = [];
const parser = createParser({
  onEvent(event) {
    let value;
    try {
      value = JSON.parse(event.data);
    } catch {
      return;
    }
    if (value !== null && typeof value === "object" && !Array.isArray(value) && value.type === "friend_message" &&
        Object.prototype.hasOwnProperty.call(value, "message")) {
      messages.push(value.message);
    }
  },
});
const decoder = new TextDecoder();
for (let at = 0; at < bytes.length; at += size) {
  parser.feed(decoder.decode(bytes.subarray(at, at + size), { stream: true }));
}
parser.feed(decoder.decode());
process.stdout.write(JSON.stringify(messages));
