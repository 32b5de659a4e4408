// The page side of the launcher bridge: one WebSocket to the native side, calls answered by id,
// events delivered by name, channel messages in the order they were sent.
//
//   const info = await olvex.invoke("retrieve_memory_info");
//   const stop = olvex.listen("tray-popup-open", (payload) => show(payload.view));
//   const progress = olvex.channel((message) => draw(message));
//   await olvex.invoke("delete_instance", { instanceId, channel: progress });
//
// The window label comes from the page address ("?window=main"); the session cookie that the
// launcher set when it opened the page authenticates the connection.
(function () {
  "use strict";

  const params = new URLSearchParams(window.location.search);
  const label = params.get("window") || "main";
  const address =
    (window.location.protocol === "https:" ? "wss://" : "ws://") +
    window.location.host +
    "/__olvex/bridge?window=" +
    encodeURIComponent(label);

  const pending = new Map();
  const listeners = new Map();
  const channels = new Map();
  let nextCallId = 1;
  let nextChannelId = 1;
  let socket = null;
  let outbox = [];
  let closedReason = null;
  let markReady;
  let markFailed;
  const ready = new Promise((resolve, reject) => {
    markReady = resolve;
    markFailed = reject;
  });

  function send(text) {
    if (closedReason !== null) return false;
    if (socket && socket.readyState === WebSocket.OPEN) {
      socket.send(text);
    } else {
      outbox.push(text);
    }
    return true;
  }

  function deliverChannel(message) {
    const channel = channels.get(message.channel);
    if (!channel) return;
    // Messages can overtake each other on the native side; restore their order.
    channel.early.set(message.index, message.payload);
    while (channel.early.has(channel.expected)) {
      const payload = channel.early.get(channel.expected);
      channel.early.delete(channel.expected);
      channel.expected += 1;
      try {
        channel.onMessage(payload);
      } catch (e) {
        console.error(e);
      }
    }
  }

  function dispatch(message) {
    if (message === null || typeof message !== "object") return;
    if ("event" in message) {
      const handlers = listeners.get(message.event);
      if (!handlers) return;
      for (const handler of Array.from(handlers)) {
        try {
          handler(message.payload, message);
        } catch (e) {
          console.error(e);
        }
      }
    } else if ("channel" in message) {
      deliverChannel(message);
    } else if ("id" in message) {
      const call = pending.get(message.id);
      if (!call) return;
      pending.delete(message.id);
      if ("ok" in message) {
        call.resolve(message.ok);
      } else {
        call.reject(message.err);
      }
    }
  }

  function fail(reason) {
    if (closedReason !== null) return;
    closedReason = reason;
    outbox = [];
    for (const call of pending.values()) call.reject(reason);
    pending.clear();
    markFailed(reason);
  }

  function connect() {
    socket = new WebSocket(address);
    socket.onopen = () => {
      const queued = outbox;
      outbox = [];
      for (const text of queued) socket.send(text);
      markReady();
    };
    socket.onmessage = (event) => {
      let message;
      try {
        message = JSON.parse(event.data);
      } catch (e) {
        return;
      }
      dispatch(message);
    };
    socket.onclose = () => fail("the launcher bridge closed");
  }

  function invoke(command, args) {
    const id = nextCallId++;
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject });
      if (!send(JSON.stringify({ id: id, cmd: command, args: args === undefined ? {} : args }))) {
        pending.delete(id);
        reject(closedReason);
      }
    });
  }

  function listen(event, handler) {
    let handlers = listeners.get(event);
    if (!handlers) {
      handlers = new Set();
      listeners.set(event, handlers);
    }
    handlers.add(handler);
    return () => handlers.delete(handler);
  }

  function channel(onMessage) {
    const id = nextChannelId++;
    channels.set(id, { onMessage: onMessage, expected: 0, early: new Map() });
    return {
      id: id,
      toJSON() {
        return "__CHANNEL__:" + id;
      },
      close() {
        channels.delete(id);
      },
    };
  }

  window.olvex = Object.freeze({ label, ready, invoke, listen, channel });
  connect();
})();
