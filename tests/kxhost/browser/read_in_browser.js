// Opens pages in Debian's Chromium through playwright-core, presses "Read
// card" on each and prints what the page shows, as JSON lines:
//   node read_in_browser.js CHROMIUM USER_DATA_DIR URL...
const { chromium } = require("playwright-core");

async function main() {
  const [executablePath, userDataDir, ...urls] = process.argv.slice(2);
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath,
    headless: true,
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync"],
  });
  try {
    for (const url of urls) {
      const page = await context.newPage();
      const console_lines = [];
      page.on("console", (m) => console_lines.push(m.text()));
      await page.goto(url);
      await page.click("#read");
      await page.waitForFunction(() => ["done", "error"].includes(document.body.dataset.state),
                                 null, { timeout: 90000 });
      const shown = await page.evaluate(() => ({
        state: document.body.dataset.state,
        status: document.getElementById("status").textContent,
        name: document.getElementById("name").textContent,
        rc: document.getElementById("rc").textContent,
      }));
      console.log(JSON.stringify({ url, ...shown, console: console_lines }));
      await page.close();
    }
  } finally {
    await context.close();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
