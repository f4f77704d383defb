// The dashboard as the page server serves it, in a browser with no exchange behind it: for tests of
// the document itself and of the page's own functions.
import { startServer } from './server.mjs';
import { launch } from './browser.mjs';

/** Resolves to { srv, br, page, close() }, page showing the dashboard; close() ends browser and server. */
export async function openServed() {
  const srv = await startServer();
  let br;
  try {
    br = await launch();
    const page = await br.newPage();
    await page.goto(srv.url('/velmor-zirir/index.html'));
    return { srv, br, page, async close() { await br.close(); await srv.close(); } };
  } catch (e) {
    await br?.close();
    await srv.close();
    throw e;
  }
}
