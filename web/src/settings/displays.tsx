// The Displays tab: the dock on every display, and what the other displays show.
import { Card, Group, RadioGroup } from "../shared/ui";
import type { TabProps } from "./tab_api";
import { PrefSwitch, flag, text_of } from "./parts";

const WINDOWS_ON = [
  { value: "where", label: "Where it is open", description: "Only the dock on that screen" },
  { value: "mainWhere", label: "Main and where open", description: "That screen and the main dock" },
  { value: "all", label: "Every dock", description: "All windows on all docks" },
];
const VASK_ON = [
  { value: false, label: "Vask on the main display" },
  { value: true, label: "Vask on every display" },
];

export function DisplaysTab(props: TabProps) {
  const multi = flag(props.config, "multiBar", false);
  const windows_on = text_of(props.config, "taskbarApps", "where");
  return (
    <>
      <Group title="Displays">
        <PrefSwitch tab={props} name="multiBar" label="Dock on every display" />
      </Group>
      {multi ? (
        <Group title="Other displays">
          <Card>
            <RadioGroup
              label="Show open windows on"
              options={WINDOWS_ON}
              value={WINDOWS_ON.some((o) => o.value === windows_on) ? windows_on : "where"}
              onChange={(v) => void props.save({ taskbarApps: v })}
            />
          </Card>
          <Card>
            <RadioGroup
              label="Vask on"
              options={VASK_ON}
              value={flag(props.config, "topAll", false)}
              onChange={(v) => void props.save({ topAll: v })}
            />
          </Card>
          <PrefSwitch tab={props} name="trayAll" label="Tray on every dock" description="Off: the main dock only." />
        </Group>
      ) : null}
    </>
  );
}
