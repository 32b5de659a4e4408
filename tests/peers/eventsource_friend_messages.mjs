// Reads a server-sent-events body (the file named by the first argument) with
// eventsource-parser, fed in pieces of the size given by the second argument, and prints the
// "message" of every event whose data is a JSON object of "type" "friend_message", as one JSON
// list. With "--time N" as third and fourth arguments it reads the body N times and prints
// {"ms": ..., "messages": count of one reading} instead.
import { readFileSync } from "node:fs";
import { createParser } from "eventsource-parser";

const bytes = readFileSync(process.argv[2]);
const size = Number(process.argv[3] ?? bytes.length);

function read() {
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
  return messages;
}

if (process.argv[4] === "--time") {
  const rounds = Number(process.argv[5]);
  let count = 0;
  const start = process.hrtime.bigint();
  for (let i = 0; i < rounds; ++i) count = read().length;
  process.stdout.write(JSON.stringify({ ms: Number(process.hrtime.bigint() - start) / 1e6, messages: count }));
} else {
  process.stdout.write(JSON.stringify(read()));
}
