// Fixed texts of the game settings pages: labels, units and the description
// lines. Line breaks inside a description are kept by the description line.
// Trailing blanks are part of the texts.

/** Shown for a value the draft does not carry. */
export const MISSING = "—";

/** Stance names by `draft.condition`. */
export const STANCES = ["Casual", "Serious", "Newbies Welcome", "Everyone Welcome", "Other"];

export const ROOM_ROWS = [
  {
    label: "Game Name",
    description:
      "Enter a name for the game.\nThe following symbols can also be used:\n!#$()*+,-./:;=?@[]^_\u{ff5b}\u{ff5d}",
  },
  {
    label: "Password Lock",
    description: "Require a password to join the game.\nIf no password is entered, password check is disabled.",
  },
  { label: "Conditions", description: "Select the game's Stance.\nDisplayed when players select this game." },
  { label: "Comment", description: "This comment is displayed when\nplayers select this game." },
  { label: "Next", description: "Proceed to rules and map settings." },
];

export const COMMON_SETTINGS_DESCRIPTION = "View common settings for all rules.";
export const TEAM_DEATHMATCH_DESCRIPTION = "Adjust the Team Deathmatch settings.";
export const APPLY_DESCRIPTION = "Apply these settings to the running server.";

/**
 * The Team Deathmatch fields in index order, with the draft member each shows.
 * @type {readonly { key: "minutes" | "rounds" | "tickets", label: string, unit: string, caption: string, description: string }[]}
 */
export const TDM_FIELDS = [
  { key: "minutes", label: "Round Time", unit: "min.", caption: "TIME(min.)", description: "Set the maximum time per round." },
  { key: "rounds", label: "Number of Rounds", unit: "times", caption: "ROUNDS", description: "Set the number of round." },
  {
    key: "tickets",
    label: "Starting Number of Tickets",
    unit: "tickets",
    caption: "TICKETS",
    description:
      "Set the number of tickets in the game. One ticket is\n" +
      "used each time a player respawns on the field. When\n" +
      "the number of tickets reaches zero, the match ends.",
  },
];

/**
 * The common settings rows in index order; `switch` names the member of
 * `draft.common` that a switch row shows.
 * @type {readonly { label: string, switch?: string, description: string }[]}
 */
export const COMMON_ROWS = [
  { label: "Dedicated Host Settings", description: "When enabled, the host can create games without joining\nthem. " },
  { label: "Max Number of Characters", description: "Set the maximum number of players that can join\nthe game. " },
  { label: "Briefing Time", description: "Set the length of time for the pre-game briefing." },
  { label: "Log Personal Stats", description: "When enabled, game results will affect Personal Stats." },
  { label: "Friendly Fire", switch: "friendly_fire", description: "When enabled, player's attacks can harm their \nteammates." },
  {
    label: "Lock On (AUTO AIM)",
    switch: "lock_on",
    description:
      "When enabled, pressing the Aim Button (L1 Button) while \n" +
      '"AUTO AIM" is displayed onscreen allows players to lock on to\n' +
      "enemies. (Different weapons lock on at different distances.)",
  },
  { label: "Unique Characters", description: "Set whether unique ORV characters can appear in the match." },
  { label: "Red Team Unique Characters", description: "Red Team unique character." },
  { label: "Blue Team Unique Characters", description: "Blue Team unique character." },
  {
    label: "Enemy Nametag Display",
    switch: "enemy_nametags",
    description: "When enabled, an enemy's nametag is displayed \nwhen in players' crosshairs.",
  },
  { label: "Silent Mode", switch: "silent_mode", description: "When enabled, the Information Log is not displayed. " },
  { label: "Auto Assign Teams", switch: "auto_assign_teams", description: "When enabled, teams are selected automatically." },
  {
    label: "Teams Switch Positions",
    switch: "switch_positions",
    description: "When enabled, teams switch positions after \neach round.",
  },
  {
    label: "Ghost Pranks",
    description: "When enabled, players killed in games \nwhere respawning is not allowed become \nghosts and can play pranks on others.",
  },
  { label: "Allow Quick-Join", description: "When enabled, players are allowed to \nQuick-Join the game." },
  { label: "Level Limit", description: "When enabled, only players within the specified\nLevel range may join the game." },
  { label: "Voice Chat", description: "When enabled, voice chat is allowed." },
  {
    label: "Team Kill Kick",
    description:
      "When enabled, players are automatically kicked \nout of the game when they kill a specified number \nof teammates.",
  },
  {
    label: "Idle Kick",
    description:
      "When enabled, players are automatically kicked \nout of the game when there is no controller input \nfor a specified length of time.",
  },
  {
    label: "Weapon Restrictions",
    description: "When enabled, the host can restrict the \ntypes of weapons players can use \nin the game.",
  },
  { label: "Weapon Restriction Settings", description: "Select the types of weapons to restrict." },
];
