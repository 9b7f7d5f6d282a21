// Marks the first load of a page in this browser session, before any module runs, so the
// style sheets can hold the page in its start state until the load-in plays. Framed designer
// previews (query with "preview") never play it; without session storage nothing is marked.
(function () {
  try {
    if (location.search.indexOf("preview") >= 0) return;
    var store = window.sessionStorage;
    if (!store || store.getItem("vm-li") !== null) return;
    store.setItem("vm-li", "1");
    document.documentElement.classList.add("li");
  } catch (e) {
    // Storage refused (for example by policy): the page simply shows without the load-in.
  }
})();
