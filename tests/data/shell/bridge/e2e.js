// Calls a command, waits for the event the command emits, and reports both back.
(async () => {
  const event = new Promise((resolve) => olvex.listen("e2e-event", (payload) => resolve(payload)));
  const answer = await olvex.invoke("e2e_ping", { n: 41 });
  const payload = await event;
  document.getElementById("result").textContent = JSON.stringify({ answer, payload });
  await olvex.invoke("e2e_report", { answer, payload, label: olvex.label });
})().catch((error) => olvex.invoke("e2e_report", { error: String(error) }));
