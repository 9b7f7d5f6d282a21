// The live view's page (desk_view.hpp): the screen's frames as they are announced, and the
// person's pointer, wheel and keys posted back one at a time, in order (pointer moves and wheel
// turns waiting behind another input merge into one).
#include "desk_view.hpp"

namespace velmoth::desk_view {

// Holds the whole client side of the view as one string: markup, style and script. An event stream
// announces each frame, and the script then loads the picture and keeps the frame's position and
// size in `frame`, which point() needs to turn a pointer position into desk pixels. Pointer, wheel
// and key handlers pass their input to send(), which queues it in `waiting`, and pump() posts the
// queue with one request in flight at a time. Until the first frame event arrives `frame` is null
// and input is dropped.
const std::string& page_html() {
  // The raw string ends at the first )html" so the page must not contain that sequence. In
  // point(), a frame 1920 wide shown at 960 maps an offset of 480 to 960, then adds the frame's
  // own x; the clamp matters because pointer capture reports positions outside the image during a
  // drag. send() merges only with the last waiting input, so a move never jumps over a button
  // press, and pump() removes an input before posting it, so one in flight is no longer altered. A
  // wheel turn of 3 lines counts as 120 pixels and becomes a delta of -144.
  static const std::string page = R"html(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Larkspan desk</title>
<style>
  html, body { margin: 0; background: #101014; color: #eee; font: 13px system-ui, sans-serif; }
  #screen { display: block; max-width: 100vw; height: auto; cursor: default; outline: none;
            user-select: none; -webkit-user-drag: none; }
  #note { position: fixed; top: 0; left: 0; right: 0; padding: 4px 8px; background: #8a2020;
          display: none; }
  #note.shown { display: block; }
</style>
</head>
<body>
<div id="note" role="status"></div>
<img id="screen" tabindex="0" alt="The simulated screen" draggable="false">
<script>
"use strict";
const screen = document.getElementById("screen");
const note = document.getElementById("note");
let frame = null;  // {seq, x, y, width, height} of the frame shown

function say(text) {
  note.textContent = text;
  note.classList.toggle("shown", text !== "");
}

const events = new EventSource("events");
events.addEventListener("frame", (e) => {
  frame = JSON.parse(e.data);
  screen.src = "frame.png?seq=" + frame.seq;
});
events.addEventListener("problem", (e) => say(JSON.parse(e.data).error));
events.onopen = () => say("");
events.onerror = () => say("The view does not answer; trying again.");

// The screen point under a pointer event, in the desk's pixels.
function point(e) {
  const r = screen.getBoundingClientRect();
  const x = Math.floor((e.clientX - r.left) * frame.width / r.width);
  const y = Math.floor((e.clientY - r.top) * frame.height / r.height);
  return {x: frame.x + Math.min(Math.max(x, 0), frame.width - 1),
          y: frame.y + Math.min(Math.max(y, 0), frame.height - 1)};
}

const waiting = [];
let sending = false;
function send(input) {
  const last = waiting[waiting.length - 1];
  if (last && input.kind === "move" && last.kind === "move") {
    waiting[waiting.length - 1] = input;
  } else if (last && input.kind === "wheel" && last.kind === "wheel" && last.x === input.x && last.y === input.y) {
    last.delta = Math.max(-12000, Math.min(12000, last.delta + input.delta));
  } else {
    waiting.push(input);
  }
  if (!sending) pump();
}
async function pump() {
  sending = true;
  while (waiting.length > 0) {
    const input = waiting.shift();
    try {
      const answer = await fetch("input", {method: "POST", headers: {"Content-Type": "application/json"},
                                           body: JSON.stringify(input)});
      const body = await answer.json();
      say(body.ok ? "" : body.error);
    } catch (err) {
      say("The view does not answer.");
    }
  }
  sending = false;
}

const buttons = ["left", "middle", "right"];
screen.addEventListener("pointermove", (e) => { if (frame) send({kind: "move", ...point(e)}); });
screen.addEventListener("pointerdown", (e) => {
  if (!frame || !buttons[e.button]) return;
  e.preventDefault();
  screen.focus();
  screen.setPointerCapture(e.pointerId);
  send({kind: "button", ...point(e), button: buttons[e.button], down: true});
});
screen.addEventListener("pointerup", (e) => {
  if (!frame || !buttons[e.button]) return;
  send({kind: "button", ...point(e), button: buttons[e.button], down: false});
});
screen.addEventListener("contextmenu", (e) => e.preventDefault());
screen.addEventListener("dragstart", (e) => e.preventDefault());
screen.addEventListener("wheel", (e) => {
  if (!frame) return;
  e.preventDefault();
  const pixels = e.deltaY * (e.deltaMode === 1 ? 40 : e.deltaMode === 2 ? 800 : 1);
  const delta = Math.max(-12000, Math.min(12000, Math.round(-pixels * 1.2)));  // 100 px: a notch
  if (delta !== 0) send({kind: "wheel", ...point(e), delta});
}, {passive: false});

// Keys by the names the desk knows; a character typed without Ctrl, Alt or the Windows key is
// text.
const names = {Enter: "enter", Escape: "escape", Tab: "tab", Backspace: "backspace", Delete: "delete",
               Insert: "insert", Home: "home", End: "end", PageUp: "pageup", PageDown: "pagedown",
               ArrowLeft: "left", ArrowRight: "right", ArrowUp: "up", ArrowDown: "down", " ": "space",
               ContextMenu: "apps"};
const modifiers = new Set(["Control", "Shift", "Alt", "Meta", "OS", "AltGraph", "CapsLock", "NumLock"]);
window.addEventListener("keydown", (e) => {
  if (!frame || modifiers.has(e.key) || e.isComposing) return;
  e.preventDefault();
  const chord = e.ctrlKey || e.altKey || e.metaKey;
  if (!chord && e.key.length === 1 && e.key !== " ") {
    send({kind: "type", text: e.key});
    return;
  }
  let name = names[e.key];
  if (!name && /^F([1-9]|1[0-9]|2[0-4])$/.test(e.key)) name = e.key.toLowerCase();
  if (!name && e.key.length === 1) name = e.key.toLowerCase();
  if (!name) return;
  send({kind: "key", name, ctrl: e.ctrlKey, alt: e.altKey, shift: e.shiftKey, win: e.metaKey});
});
</script>
</body>
</html>
)html";
  // The reference stays valid until the program ends, and every request gets the same text. That
  // works because the script names events, input and frame.png by relative paths, which the
  // browser resolves under the token's folder; the page therefore has to be opened with the
  // trailing slash, and the server redirects the address without it.
  return page;
}

}  // namespace velmoth::desk_view
