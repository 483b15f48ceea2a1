// Loads the motion panel's page from a running panel and runs its script
// as a browser would, on a small stand-in for the page's elements, with
// the real fetch against the panel. Then it uses the page like a person:
// moves actuator 2, picks Pitch, sets the force, presses TEST, then STOP.
// Prints what the page requested and shows, as one JSON object.
// Usage: node panelclient.mjs <panel base URL> <token>
import vm from "node:vm";

const [base, token] = process.argv.slice(2);
const requests = [];
const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));

class Element {
  constructor(id) {
    this.id = id || "";
    this.children = [];
    this.text = "";
    this.className = "";
    this.style = {};
    this.disabled = false;
    this.value = "";
    this.onclick = null;
    this.oninput = null;
  }
  get textContent() { return this.text + this.children.map(c => c.textContent).join(""); }
  set textContent(t) { this.text = String(t); this.children = []; }
  set innerHTML(_) { throw new Error("the page wrote HTML"); }
  appendChild(child) { this.children.push(child); return child; }
  replaceChildren() { this.children = []; }
}

const byId = {};
const document = {
  getElementById: id => (byId[id] ||= new Element(id)),
  createElement: () => new Element(),
};

async function pageFetch(url, options) {
  const method = (options && options.method) || "GET";
  const reply = await fetch(new URL(url, base), options);
  requests.push({method, url: String(url), status: reply.status});
  return reply;
}

const page = await fetch(`${base}/?key=${token}`);
const html = await page.text();
requests.push({method: "GET", url: `/?key=${token}`, status: page.status});
const script = html.slice(html.indexOf("<script>") + 8, html.indexOf("</script>"));

const timers = [];
const context = vm.createContext({
  document,
  location: {search: `?key=${token}`},
  fetch: pageFetch,
  URLSearchParams,
  encodeURIComponent,
  setTimeout,
  setInterval: (f, ms) => { const t = setInterval(f, ms); timers.push(t); return t; },
  console,
});
vm.runInContext(script, context);
await sleep(400);

// Actuator 2: three quick changes make one request with the last value.
const slider = byId.axes.children[1].children[1];
for (const v of ["90", "95", "100"]) {
  slider.value = v;
  slider.oninput();
}
await sleep(500);

const pitch = byId.dofs.children.find(b => b.textContent === "Pitch");
pitch.onclick();
byId.force.value = "40";
byId.force.oninput();
byId.test.onclick();
await sleep(500);
const testReply = byId.log.textContent;
byId.stop.onclick();
await sleep(500);

for (const t of timers)
  clearInterval(t);
console.log(JSON.stringify({
  requests,
  chip: byId.chip.textContent,
  chipColour: byId.chip.style.background,
  testReply,
  log: byId.log.textContent,
  force: byId.forceVal.textContent,
  testDisabled: byId.test.disabled,
  dofs: byId.dofs.children.map(b => b.textContent),
  axes: byId.axes.children.map(row => row.children[2].textContent),
  settings: byId.settings.children.map(row => row.children[2].textContent),
}));
process.exit(0);
