// From the tray pop-up: one shell command its window may call, one it may not; reports how
// each was answered.
(async () => {
  const outcome = async (command, args) => {
    try {
      return { ok: await olvex.invoke(command, args) };
    } catch (error) {
      return { err: error };
    }
  };
  const close = await outcome("plugin:window|close", {});
  const read = await outcome("plugin:fs|read_file", { path: "/etc/hostname" });
  await olvex.invoke("e2e_report", { close, read, label: olvex.label });
})().catch((error) => olvex.invoke("e2e_report", { error: String(error) }));
