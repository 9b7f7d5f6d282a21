// Connections tab, under Trading 212 while it is switched on: one line with the state of the
// portfolio as trading_state last answered it, and "Check again" (which repeats the tab's whole
// load) when the key cannot read, the service cannot be reached or its answer was unreadable.
import { Button } from "../shared/ui";
import { card_view, money, read_portfolio } from "../vask/portfolio";
import { Row } from "./connections_parts";

const CHECK_AGAIN = new Set(["denied", "net", "bad"]);

/** The line under the Trading 212 row ("" for none). `now` in ms since 1970. */
export function portfolio_line(answer: unknown, loading: boolean, now: number): string {
  const p = read_portfolio(answer);
  if (loading || !p) return "Reading your portfolio.";
  switch (p.status) {
    case "nokey":
      return "";
    case "rate":
      return "Trading 212 asked for a pause. Larkspan tries again by itself.";
    case "ok":
    case "empty": {
      const minutes = Math.floor((now - p.updated) / 60_000);
      const when = minutes < 1 ? "read just now" : `read ${minutes} min ago`;
      return `Working: ${money(p.total, p.currency)}${p.demo ? ", practice account" : ""}, ${when}.`;
    }
    default:
      // The status notice's line, as the vask's card shows it without figures.
      return card_view({ ...p, total: 0 }, false).message;
  }
}

export function PortfolioLine(props: { trading: unknown; loading: boolean; check_again: () => void }) {
  const line = portfolio_line(props.trading, props.loading, Date.now());
  const status = read_portfolio(props.trading)?.status ?? "";
  if (line === "") return null;
  return (
    <Row lines={[line]}>
      {!props.loading && CHECK_AGAIN.has(status) && <Button onClick={props.check_again}>Check again</Button>}
    </Row>
  );
}
