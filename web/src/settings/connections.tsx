// The settings page's Connections tab: the features that reach outside the computer or other
// programs (AI services and their keys, the Trading 212 portfolio, scripts and the agents'
// approvals, weather, calendars, world clocks, the pomodoro lengths, alarms and the voice-notes
// folder). Command errors show in the tab's error line; read failures leave the last values.
import { useCallback, useEffect, useRef, useState } from "react";
import * as stylex from "@stylexjs/stylex";
import { Button, Card, Group } from "../shared/ui";
import { invoke, listen } from "../shared/core";
import type { TabProps } from "./tab_api";
import { ErrorLine, Row, error_text, str, obj, useOwnRead, useRead } from "./connections_parts";
import { ServicesGroup } from "./connections_services";
import { ScriptsGroup } from "./connections_scripts";
import { WeatherGroup } from "./connections_weather";
import { TimersGroup } from "./connections_timers";

const s = stylex.create({
  tab: { display: "flex", flexDirection: "column" },
});

function VoiceNotes(props: TabProps) {
  const [folder, reread] = useOwnRead("rec_folder");
  const [error, set_error] = useState<string | null>(null);
  // Read again after the folder setting changes (the first read comes with the tab).
  const rec_folder = props.config.recFolder;
  const seen_folder = useRef(rec_folder);
  useEffect(() => {
    if (seen_folder.current === rec_folder) return;
    seen_folder.current = rec_folder;
    void reread();
  }, [rec_folder, reread]);
  const path = typeof folder === "string" ? folder : str(obj(folder).path);
  const fail = (e: unknown) => set_error(error_text(e));
  return (
    <Group title="Voice notes" id="voice">
      <Card>
        <Row name="Voice notes folder" lines={[path]}>
          <Button
            onClick={async () => {
              try {
                const picked = await invoke("rec_pick_folder");
                const chosen = typeof picked === "string" ? picked : str(obj(picked).path);
                if (chosen !== "") await props.save({ recFolder: chosen });
              } catch (e) {
                fail(e);
              }
            }}
          >
            Choose folder
          </Button>
          {typeof rec_folder === "string" && rec_folder !== "" && (
            <Button onClick={() => void props.save({ recFolder: "" })}>Use the default</Button>
          )}
          <Button onClick={() => invoke("rec_open_folder").catch(fail)}>Open</Button>
        </Row>
        <ErrorLine text={error} />
      </Card>
    </Group>
  );
}

export function ConnectionsTab(props: TabProps) {
  const { reads } = props;
  const [error, set_error] = useState<string | null>(null);
  const [list, set_list] = useState<unknown>(reads.connect_list);
  const [list_failed, set_list_failed] = useState(false);
  const [trading, set_trading] = useState<unknown>(reads.trading_state);
  const [trading_loading, set_trading_loading] = useState(false);
  const [units, reread_units] = useRead(reads, "weather_units");
  const [gcal, reread_gcal] = useRead(reads, "gcal_state");
  const [links, reread_link_list] = useRead(reads, "cal_links");
  const [cal, reread_cal] = useRead(reads, "cal_state");
  const [signal, reread_signal] = useOwnRead("signal_state");

  useEffect(() => {
    if (reads.connect_list !== undefined) set_list(reads.connect_list);
  }, [reads.connect_list]);
  useEffect(() => {
    if (reads.trading_state !== undefined) set_trading(reads.trading_state);
  }, [reads.trading_state]);

  const reread_list = useCallback(async () => {
    try {
      set_list(await invoke("connect_list"));
      set_list_failed(false);
    } catch {
      set_list_failed(true);
    }
  }, []);
  const reread_trading = useCallback(async () => {
    set_trading_loading(true);
    try {
      set_trading(await invoke("trading_state"));
    } catch {
      // The last status stays.
    }
    set_trading_loading(false);
  }, []);
  const reread_links = useCallback(async () => {
    await Promise.all([reread_link_list(), reread_cal()]);
  }, [reread_link_list, reread_cal]);

  // The list, the usage and the portfolio at once; the list again after each of the other two,
  // so that it shows what their fresh readings found. Once when the tab shows, and on a retry.
  const load = useCallback(() => {
    void reread_list();
    void invoke("ai_usage_more")
      .catch(() => null)
      .then(reread_list);
    void reread_trading().then(reread_list);
  }, [reread_list, reread_trading]);
  useEffect(load, [load]);

  useEffect(() => {
    const stop = listen("cal", () => {
      void reread_cal();
      void reread_gcal();
    });
    return () => void stop.then((f) => f());
  }, [reread_cal, reread_gcal]);

  const fail = useCallback((text: string) => set_error(text), []);
  return (
    <div {...stylex.props(s.tab)} data-tab="connections">
      <ErrorLine text={error} />
      <ServicesGroup
        list={list}
        list_failed={list_failed}
        trading={trading}
        trading_loading={trading_loading}
        reread_list={reread_list}
        reread_trading={reread_trading}
        load={load}
        fail={fail}
      />
      <ScriptsGroup
        state={signal}
        reread={reread_signal}
        fail={fail}
        change={props.change}
        clear_notice={props.clear_notice}
      />
      <WeatherGroup
        city={reads.weather_city}
        units={units}
        gcal={gcal}
        links={links}
        cal={cal}
        reread_units={reread_units}
        reread_gcal={reread_gcal}
        reread_links={reread_links}
        fail={fail}
      />
      <TimersGroup config={props.config} save={props.save} />
      <VoiceNotes {...props} />
    </div>
  );
}
