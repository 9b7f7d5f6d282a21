// The three sets of the icon pack, in merge order: a gradient set of popular apps, a flat set of
// the older Windows apps and a glass set of the newer Windows apps. Each row is one drawing (a
// glyph and its two colours) and the keys that show it: application user model ids, executable
// and shortcut file names and "uwp:" window names. Keys are matched in lower case.

import type { GlyphName } from "./glyphs";

export type SetStyle = "gradient" | "flat" | "glass";

export interface PackRow {
  glyph: GlyphName;
  from: string;
  to: string;
  keys: string[];
}

export interface PackSet {
  name: string;
  style: SetStyle;
  rows: PackRow[];
}

const row = (glyph: GlyphName, from: string, to: string, ...keys: string[]): PackRow => ({ glyph, from, to, keys });

// Drawings of the Windows Terminal in any set show the program's own terminal picture instead.
export const TERMINAL_GLYPH: GlyphName = "terminal";

export const POPULAR: PackSet = {
  name: "popular",
  style: "gradient",
  rows: [
    // Browsers
    row("globe", "#3a8ef6", "#1b5fd1", "chrome.exe", "google chrome.lnk"),
    row("orbit", "#ff8a3d", "#c2347a", "firefox.exe", "firefox.lnk"),
    row("compass", "#2bb3c0", "#1f6fd6", "msedge.exe", "microsoft edge.lnk"),
    row("globe", "#ff6a3d", "#c8282a", "brave.exe", "brave.lnk"),
    row("ring", "#ff4d5e", "#a3102a", "opera.exe", "opera.lnk"),
    row("compass", "#ef5a6f", "#8d2138", "vivaldi.exe", "vivaldi.lnk"),
    // Google's web apps
    row("doc", "#4f8cf7", "#2a5bd7", "google docs.lnk"),
    row("sheet", "#34b36b", "#1d7f47", "google sheets.lnk"),
    row("slides", "#f7b733", "#e08a12", "google slides.lnk"),
    row("mail", "#ee5a4f", "#c2322b", "gmail.lnk"),
    row("cloud", "#46a4f2", "#2f7dd6", "google drive.lnk"),
    row("calendar", "#4f8cf7", "#3366e0", "google calendar.lnk"),
    row("video", "#2fa56a", "#1b7a52", "google meet.lnk"),
    row("sticky", "#f7c531", "#e09a10", "google keep.lnk"),
    row("pin", "#37b36b", "#2a73d9", "google maps.lnk"),
    row("play", "#f23c3c", "#b5121b", "youtube.lnk"),
    row("music", "#f23c3c", "#8f0e2a", "youtube music.lnk"),
    row("photo", "#f29b38", "#d94c7a", "google photos.lnk"),
    // Adobe's and Affinity's tools
    row("layers", "#2aa4f4", "#0b4f8c", "photoshop.exe", "adobe photoshop.lnk"),
    row("pen", "#ff9a00", "#a65400", "illustrator.exe", "adobe illustrator.lnk"),
    row("book", "#ff3d7f", "#8f0f45", "indesign.exe", "adobe indesign.lnk"),
    row("doc", "#f0453a", "#a1120d", "acrobat.exe", "acrord32.exe", "adobe acrobat.lnk", "adobe acrobat reader.lnk"),
    row("film", "#9a7cff", "#3d2a9e", "afterfx.exe", "adobe after effects.lnk"),
    row("film", "#c17cff", "#5a1f9e", "adobe premiere pro.exe", "adobe premiere pro.lnk"),
    row("photo", "#31a8ff", "#0f3f73", "lightroom.exe", "adobe lightroom.lnk"),
    row("cloud", "#ff4b4b", "#b3122e", "creative cloud.exe", "adobe creative cloud.lnk"),
    row("crop", "#b75ce8", "#5b2a91", "affinity photo 2.lnk"),
    row("shapes", "#3fb5f0", "#1b5fa8", "affinity designer 2.lnk"),
    row("book", "#f0508c", "#9b1f55", "affinity publisher 2.lnk"),
    // Office apps
    row("doc", "#3c7be0", "#1d4aa6", "winword.exe", "word.lnk"),
    row("sheet", "#2ea36a", "#13693f", "excel.exe", "excel.lnk"),
    row("slides", "#f0743e", "#b9391b", "powerpnt.exe", "powerpoint.lnk"),
    row("mail", "#2f8fe8", "#13559e", "outlook.exe", "outlook.lnk"),
    row("book", "#9b5ae0", "#5b2a9e", "onenote.exe", "onenote.lnk"),
    row("database", "#c2395c", "#7d1430", "msaccess.exe", "access.lnk"),
    // Chat and meetings
    row("chats", "#e0507e", "#5b2a7e", "slack.exe", "slack.lnk"),
    row("bubble", "#6b7cff", "#3b3fc2", "discord.exe", "discord.lnk"),
    row("people", "#7b83eb", "#444bb8", "teams.exe", "microsoft teams (work or school).lnk"),
    row("video", "#3d8cff", "#1f5bd6", "zoom.exe", "zoom.lnk"),
    row("phone", "#3fcf6a", "#168a3d", "whatsapp.exe", "whatsapp.lnk"),
    row("send", "#3fb0ea", "#1b78c2", "telegram.exe", "telegram.lnk"),
    row("bubble", "#4a7cf0", "#2a4fbf", "signal.exe", "signal.lnk"),
    row("chat", "#2ab0ef", "#0d79c2", "skype.exe", "skype.lnk"),
    // Developer tools
    row("code", "#2f9cf0", "#0e5fb0", "code.exe", "visual studio code.lnk"),
    row("code", "#9b6ae0", "#5a2d9e", "devenv.exe", "visual studio 2022.lnk"),
    row("code", "#ff5c8a", "#6a3bd9", "idea64.exe", "intellij idea.lnk"),
    row("code", "#35d07f", "#e0d13a", "pycharm64.exe", "pycharm.lnk"),
    row("code", "#21c6e0", "#2a5ad9", "webstorm64.exe", "webstorm.lnk"),
    row("code", "#ff9f40", "#c25a12", "sublime_text.exe", "sublime text.lnk"),
    row("notes", "#7ac943", "#3d8a1f", "notepad++.exe", "notepad++.lnk"),
    row("branch", "#8a63d2", "#4b2f91", "githubdesktop.exe", "github desktop.lnk"),
    row("send", "#ff7a3d", "#c9451a", "postman.exe", "postman.lnk"),
    row("box", "#2f9cf0", "#1565c0", "docker desktop.exe", "docker desktop.lnk"),
    row("spark", "#3a3a44", "#111118", "cursor.exe", "cursor.lnk"),
    row(TERMINAL_GLYPH, "#3a3a44", "#111118", "windowsterminal.exe", "wt.exe"),
    // Media, notes, design, storage, games, passwords
    row("music", "#35d36a", "#168a3d", "spotify.exe", "spotify.lnk"),
    row("play", "#ff9a1f", "#d95d0d", "vlc.exe", "vlc media player.lnk"),
    row("video", "#4b4b57", "#1e1e26", "obs64.exe", "obs studio.lnk"),
    row("notes", "#55555f", "#1f1f27", "notion.exe", "notion.lnk"),
    row("cube", "#a36bf0", "#4f2aa6", "obsidian.exe", "obsidian.lnk"),
    row("shapes", "#a259ff", "#f24e1e", "figma.exe", "figma.lnk"),
    row("cube", "#f5922f", "#2a5fa6", "blender.exe", "blender.lnk"),
    row("box", "#3d8cff", "#1f4fc2", "dropbox.exe", "dropbox.lnk"),
    row("pad", "#2a4a7a", "#101c33", "steam.exe", "steam.lnk"),
    row("lock", "#3d8cff", "#1a3fa6", "1password.exe", "1password.lnk"),
    row("shield", "#3a6fe0", "#173a8f", "bitwarden.exe", "bitwarden.lnk"),
  ],
};

export const WINDOWS_CLASSIC: PackSet = {
  name: "windows-classic",
  style: "flat",
  rows: [
    row("notes", "#3f7fc7", "#3f7fc7", "notepad.exe", "notepad.lnk"),
    row("palette", "#2f9ce0", "#2f9ce0", "mspaint.exe", "paint.lnk"),
    row("calc", "#5a6675", "#5a6675", "calc.exe", "calculator.lnk"),
    row("folder", "#e8b33a", "#e8b33a", "explorer.exe", "file explorer.lnk"),
    row("prompt", "#1e1e1e", "#1e1e1e", "cmd.exe", "command prompt.lnk"),
    row("prompt", "#1f3f77", "#1f3f77", "powershell.exe", "windows powershell.lnk", "powershell_ise.exe", "windows powershell ise.lnk"),
    row("prompt", "#2a2a4a", "#2a2a4a", "pwsh.exe", "powershell 7.lnk", "powershell 7 (x64).lnk"),
    row("chart", "#2f8a4f", "#2f8a4f", "taskmgr.exe", "task manager.lnk"),
    row("sliders", "#3f6fb0", "#3f6fb0", "control.exe", "control panel.lnk"),
    row("cube", "#3c78b4", "#3c78b4", "regedit.exe", "registry editor.lnk"),
    row("wrench", "#5f6b7a", "#5f6b7a", "mmc.exe", "computer management.lnk", "services.lnk", "device manager.lnk", "disk management.lnk"),
    row("list", "#6b5aa6", "#6b5aa6", "eventvwr.exe", "event viewer.lnk"),
    row("wave", "#2f7a6a", "#2f7a6a", "perfmon.exe", "performance monitor.lnk", "resmon.exe", "resource monitor.lnk"),
    row("question", "#4a6a9a", "#4a6a9a", "msinfo32.exe", "system information.lnk"),
    row("monitor", "#2f6fb5", "#2f6fb5", "mstsc.exe", "remote desktop connection.lnk"),
    row("scissors", "#c9433f", "#c9433f", "snippingtool.exe", "snipping tool.lnk"),
    row("doc", "#3f7fc7", "#3f7fc7", "wordpad.exe", "wordpad.lnk"),
    row("search", "#3f8a9a", "#3f8a9a", "magnify.exe", "magnifier.lnk"),
    row("keyboard", "#4a5a6a", "#4a5a6a", "osk.exe", "on-screen keyboard.lnk"),
    row("bubble", "#4a6a9a", "#4a6a9a", "narrator.exe", "narrator.lnk"),
    row("cards", "#6a5a9a", "#6a5a9a", "charmap.exe", "character map.lnk"),
    row("box", "#7a6a4a", "#7a6a4a", "cleanmgr.exe", "disk cleanup.lnk"),
    row("stack", "#4a7a9a", "#4a7a9a", "dfrgui.exe", "defragment and optimize drives.lnk"),
    row("gear", "#5a6a7a", "#5a6a7a", "msconfig.exe", "system configuration.lnk"),
    row("clock", "#4a6a8a", "#4a6a8a", "taskschd.msc", "task scheduler.lnk"),
    row("shield", "#b5473a", "#b5473a", "wf.msc", "windows defender firewall with advanced security.lnk"),
    row("globe", "#2a7ad0", "#2a7ad0", "iexplore.exe", "internet explorer.lnk"),
    row("play", "#2a6ad0", "#2a6ad0", "wmplayer.exe", "windows media player legacy.lnk", "windows media player.lnk"),
    row("wave", "#3a6ab0", "#3a6ab0", "sndvol.exe", "volume mixer.lnk"),
    row("sticky", "#e8c23a", "#e8c23a", "stikynot.exe", "sticky notes (legacy).lnk"),
    row("printer", "#5a6a7a", "#5a6a7a", "wfs.exe", "windows fax and scan.lnk"),
    row("video", "#6a5a8a", "#6a5a8a", "psr.exe", "steps recorder.lnk"),
    row("download", "#3a7a5a", "#3a7a5a", "recoverydrive.exe", "recovery drive.lnk"),
    row("database", "#5a6a8a", "#5a6a8a", "odbcad32.exe", "odbc data sources (64-bit).lnk"),
    row("people", "#3a7ab0", "#3a7ab0", "msra.exe", "windows remote assistance.lnk"),
    row("mic", "#4a6aa0", "#4a6aa0", "soundrecorder.exe", "sound recorder.lnk"),
    row("eye", "#3a6a7a", "#3a6a7a", "xpsrchvw.exe", "xps viewer.lnk"),
    row("key", "#7a6a3a", "#7a6a3a", "credwiz.exe", "credential manager.lnk"),
  ],
};

// Packaged apps carry their application user model id; the same app's window title is its
// "uwp:" key (for windows hosted by the application frame host).
const MS = "_8wekyb3d8bbwe";

export const WINDOWS_GLASS: PackSet = {
  name: "windows-glass",
  style: "glass",
  rows: [
    row("calc", "#6b7a8f", "#3a4657", `Microsoft.WindowsCalculator${MS}!App`, "uwp:calculator", "calculatorapp.exe", "calculator.lnk", "calc.exe"),
    row("notes", "#5a9cf0", "#2f63c4", `Microsoft.WindowsNotepad${MS}!App`, "uwp:notepad", "notepad.exe", "notepad.lnk"),
    row("palette", "#45b5f5", "#2a6fd0", `Microsoft.Paint${MS}!App`, "uwp:paint", "mspaint.exe", "paint.lnk"),
    row(TERMINAL_GLYPH, "#4a4a55", "#1c1c22", `Microsoft.WindowsTerminal${MS}!App`, `Microsoft.WindowsTerminalPreview${MS}!App`, "uwp:terminal", "windowsterminal.exe", "wt.exe", "terminal.lnk", "windows terminal.lnk"),
    row("photo", "#4fb0f5", "#2b62d1", `Microsoft.Windows.Photos${MS}!App`, "uwp:photos", "photos.exe", "photos.lnk"),
    row("gear", "#8a96a8", "#4a5568", "windows.immersivecontrolpanel_cw5n1h2txyewy!microsoft.windows.immersivecontrolpanel", "uwp:settings", "systemsettings.exe", "settings.lnk"),
    row("bag", "#4f8ef5", "#2a4fc0", `Microsoft.WindowsStore${MS}!App`, "uwp:microsoft store", "winstore.app.exe", "microsoft store.lnk"),
    row("clock", "#4f7ef0", "#2a48b8", `Microsoft.WindowsAlarms${MS}!App`, "uwp:clock", "uwp:alarms & clock", "time.exe", "clock.lnk"),
    row("mail", "#3f9cf2", "#1f5fc0", `microsoft.windowscommunicationsapps${MS}!microsoft.windowslive.mail`, "uwp:mail", "hxoutlook.exe", "mail.lnk"),
    row("calendar", "#3f9cf2", "#1f5fc0", `microsoft.windowscommunicationsapps${MS}!microsoft.windowslive.calendar`, "uwp:calendar", "hxcalendarappimm.exe", "calendar.lnk"),
    row("scissors", "#f06a8a", "#b52f5a", `Microsoft.ScreenSketch${MS}!App`, "uwp:snipping tool", "snippingtool.exe", "snipping tool.lnk"),
    row("camera", "#5a6a80", "#2a3444", `Microsoft.WindowsCamera${MS}!App`, "uwp:camera", "windowscamera.exe", "camera.lnk"),
    row("weather", "#4fb5f5", "#2a70d0", `Microsoft.BingWeather${MS}!App`, "uwp:weather", "microsoft.msn.weather.exe", "weather.lnk"),
    row("news", "#5a8af0", "#2f4fb8", `Microsoft.BingNews${MS}!AppexNews`, "uwp:news", "microsoft.msn.news.exe", "news.lnk"),
    row("pin", "#f06a5a", "#b83a2a", `Microsoft.WindowsMaps${MS}!App`, "uwp:maps", "maps.lnk"),
    row("music", "#f0608a", "#9a2a8a", `Microsoft.ZuneMusic${MS}!Microsoft.ZuneMusic`, "uwp:media player", "microsoft.media.player.exe", "media player.lnk"),
    row("film", "#5a7af0", "#2a3aa0", `Microsoft.ZuneVideo${MS}!Microsoft.ZuneVideo`, "uwp:films & tv", "video.ui.exe", "films & tv.lnk"),
    row("mic", "#f0704a", "#b83a2a", `Microsoft.WindowsSoundRecorder${MS}!App`, "uwp:sound recorder", "uwp:voice recorder", "soundrec.exe", "sound recorder.lnk"),
    row("sticky", "#f5cf45", "#d99a1a", `Microsoft.MicrosoftStickyNotes${MS}!App`, "uwp:sticky notes", "microsoft.notes.exe", "sticky notes.lnk"),
    row("check", "#4f8ef5", "#2a4fc0", `Microsoft.Todos${MS}!App`, "uwp:microsoft to do", "todo.exe", "microsoft to do.lnk"),
    row("question", "#4f8ef5", "#2a4fc0", `Microsoft.GetHelp${MS}!App`, "uwp:get help", "gethelp.exe", "get help.lnk"),
    row("spark", "#4fb5f5", "#2a70d0", `Microsoft.Getstarted${MS}!App`, "uwp:tips", "uwp:get started", "tips.lnk"),
    row("pad", "#3fbf5a", "#1f7a35", `Microsoft.GamingApp${MS}!Microsoft.Xbox.App`, "uwp:xbox", "xboxpcapp.exe", "xbox.lnk"),
    row("pad", "#5a6a80", "#2a3444", `Microsoft.XboxGamingOverlay${MS}!App`, "uwp:game bar", "gamebar.exe", "game bar.lnk"),
    row("phone", "#4f8ef5", "#2a4fc0", `Microsoft.YourPhone${MS}!App`, "uwp:phone link", "phoneexperiencehost.exe", "phone link.lnk"),
    row("bubble", "#4f8ef5", "#3a3fc0", `Microsoft.WindowsFeedbackHub${MS}!App`, "uwp:feedback hub", "pilotshubapp.exe", "feedback hub.lnk"),
    row("shield", "#4f8ef5", "#2a4fc0", `Microsoft.SecHealthUI${MS}!SecHealthUI`, "uwp:windows security", "securityhealthhost.exe", "windows security.lnk"),
    row("bolt", "#5a7af0", "#2a3aa0", `Microsoft.PowerAutomateDesktop${MS}!PAD.Console`, "uwp:power automate", "pad.console.host.exe", "power automate.lnk"),
    row("film", "#9a6af0", "#4a2ab0", "Clipchamp.Clipchamp_yxz26nhyzhsrt!App", "uwp:clipchamp", "clipchamp.exe", "clipchamp.lnk"),
    row("mail", "#2f8fe8", "#13559e", `Microsoft.OutlookForWindows${MS}!Microsoft.OutlookforWindows`, "uwp:outlook", "olk.exe", "outlook (new).lnk"),
    row("people", "#7b83eb", "#444bb8", `MSTeams${MS}!MSTeams`, "uwp:microsoft teams", "ms-teams.exe", "microsoft teams.lnk"),
    row("spark", "#3fa5f0", "#8a4fe0", `Microsoft.Copilot${MS}!App`, "uwp:copilot", "copilot.exe", "copilot.lnk"),
    row("cards", "#f0704a", "#b83a8a", `Microsoft.MicrosoftOfficeHub${MS}!Microsoft.MicrosoftOfficeHub`, "uwp:microsoft 365", "microsoft 365 (office).lnk"),
    row("code", "#5a6af0", "#2a2aa0", `Microsoft.Windows.DevHome${MS}!App`, "uwp:dev home", "devhome.exe", "dev home.lnk"),
    row("people", "#4fb5f5", "#2a70d0", `MicrosoftCorporationII.QuickAssist${MS}!App`, "uwp:quick assist", "quickassist.exe", "quick assist.lnk"),
    row("board", "#4f8ef5", "#2a4fc0", `Microsoft.Whiteboard${MS}!Whiteboard`, "uwp:whiteboard", "whiteboard.lnk"),
    row("cards", "#3fa55a", "#1f6a35", `Microsoft.MicrosoftSolitaireCollection${MS}!App`, "uwp:solitaire", "solitaire.lnk"),
    row("folder", "#f5c53f", "#d98f1a", "uwp:file explorer", "explorer.exe", "file explorer.lnk"),
    row("compass", "#2bb3c0", "#1f6fd6", `Microsoft.MicrosoftEdge.Stable${MS}!App`, "uwp:microsoft edge", "msedge.exe", "microsoft edge.lnk"),
    row("chart", "#3fbf7a", "#1f7a45", "uwp:task manager", "taskmgr.exe", "task manager.lnk"),
    row("sliders", "#5a8af0", "#2f4fb8", "uwp:control panel", "control.exe", "control panel.lnk"),
    row("prompt", "#3a3a44", "#141418", "uwp:command prompt", "cmd.exe", "command prompt.lnk"),
    row("prompt", "#2f5fb0", "#15306a", "uwp:windows powershell", "powershell.exe", "windows powershell.lnk", "pwsh.exe"),
    row("box", "#5a8af0", "#2f4fb8", `Microsoft.DesktopAppInstaller${MS}!App`, "uwp:app installer", "appinstaller.exe", "app installer.lnk"),
    row("cloud", "#4fb5f5", "#2a70d0", "uwp:windows backup", "windows backup.lnk", "onedrive.exe", "onedrive.lnk"),
    row("heart", "#3fbf7a", "#1f7a45", `MicrosoftCorporationII.MicrosoftFamily${MS}!App`, "uwp:family", "microsoft family safety.lnk", "family.lnk"),
    row("book", "#9b5ae0", "#5b2a9e", `Microsoft.Office.OneNote${MS}!microsoft.onenoteim`, "uwp:onenote", "onenoteim.exe"),
    row("prompt", "#f08a3a", "#b84a1a", `MicrosoftCorporationII.WindowsSubsystemForLinux${MS}!App`, "uwp:wsl", "wsl.exe", "wsl.lnk"),
    row("monitor", "#4f8ef5", "#2a4fc0", `Microsoft.RemoteDesktop${MS}!App`, "uwp:remote desktop", "mstsc.exe", "remote desktop connection.lnk"),
    row("printer", "#5a8af0", "#2f4fb8", `Microsoft.WindowsScan${MS}!App`, "uwp:windows scan", "windows scan.lnk"),
    row("cube", "#5a8af0", "#2f4fb8", `Microsoft.Microsoft3DViewer${MS}!Microsoft.Microsoft3DViewer`, "uwp:3d viewer", "3dviewer.exe", "3d viewer.lnk"),
    row("palette", "#f0608a", "#9a2a8a", `Microsoft.MSPaint${MS}!Microsoft.MSPaint`, "uwp:paint 3d", "paintstudio.view.exe", "paint 3d.lnk"),
    row("pen", "#5a7af0", "#2a3aa0", `Microsoft.MicrosoftJournal${MS}!App`, "uwp:journal", "journal.exe", "journal.lnk"),
    row("chat", "#2ab0ef", "#0d79c2", "Microsoft.SkypeApp_kzf8qxf38zg5c!App", "uwp:skype"),
    row("stack", "#4f8ef5", "#2a4fc0", "MicrosoftWindows.Client.WebExperience_cw5n1h2txyewy!WebExperienceHost", "uwp:widgets", "widgets.exe"),
    row("check", "#3fa5f0", "#1f5fc0", "uwp:pc health check", "pchealthcheck.exe", "pc health check.lnk"),
    row("wrench", "#5a6a80", "#2a3444", "uwp:powertoys", "powertoys.exe", "powertoys.lnk"),
    row("search", "#4f8ef5", "#2a4fc0", "uwp:search", "searchhost.exe", "search.lnk"),
    row("keyboard", "#5a6a80", "#2a3444", "uwp:touch keyboard", "tabtip.exe", "osk.exe", "on-screen keyboard.lnk"),
    row("eye", "#4fb5f5", "#2a70d0", "uwp:magnifier", "magnify.exe", "magnifier.lnk"),
    row("bubble", "#5a7af0", "#2a3aa0", "uwp:narrator", "narrator.exe", "narrator.lnk"),
  ],
};

export const PACK_SETS: readonly PackSet[] = [POPULAR, WINDOWS_CLASSIC, WINDOWS_GLASS];
