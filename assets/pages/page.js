// What every launcher page does until the real interface is loaded: say whether the bridge is
// up, and show the tray pop-up's message.
(function () {
  "use strict";
  const status = document.getElementById("status");
  olvex.ready.then(
    () => {
      status.textContent = "Connected to the launcher.";
      document.body.dataset.bridge = "connected";
    },
    (reason) => {
      status.textContent = "No connection to the launcher: " + reason;
      document.body.dataset.bridge = "closed";
    }
  );
  if (document.body.dataset.page === "tray-popup") {
    olvex.listen("tray-popup-open", (payload) => {
      document.getElementById("view").textContent = payload.view;
      document.getElementById("message").textContent = payload.message === null ? "" : payload.message;
    });
  }
})();
