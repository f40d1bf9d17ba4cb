"""The catalog's own content: rules, maps, map options and weapons.

Every name here is invented for this program. The screen tree in screens.py
is built from these tables, so a text is changed in one place only.
"""

# Rule number -> (display name, description line on the rule list).
RULES = [
    (0, "Deathmatch", "Every player for themselves. The most kills wins."),
    (1, "Team Deathmatch", "Two teams share a pool of tickets. Run the other team dry."),
    (2, "Relay Seizure", "Seize the relay masts and hold them to score."),
    (3, "Beacon Watch", "One team guards a beacon; the other must switch it off."),
    (4, "Courier Run", "Carry the satchel from your base to the drop point."),
    (5, "Outpost Siege", "Attackers take the outposts one by one before time runs out."),
    (6, "Quiet Duel", "One against one. No respawns, no radar."),
    (7, "Last Light", "Teams hunt in the dark; only flares show the way."),
    (12, "Signal Sweep", "Find the hidden transmitters before the other team."),
    (13, "Convoy Guard", "Escort the convoy along its route, or stop it."),
    (15, "Lantern Hunt", "Collect lanterns from fallen players to score."),
    (16, "Long Holdout", "A small team holds out against waves of attackers."),
]

# The rule whose map list also holds the arena maps without previews.
FULL_LIST_RULE = 1

# Rule settings fields: (label, description, limits).
ROUND_TIME = ("Round Time", "Set the maximum time per round.", {"min": 2, "max": 99, "step": 1, "unit": "min."})
ROUNDS = ("Number of Rounds", "Set the number of round.", {"min": 1, "max": 20, "step": 1, "unit": "times"})
TICKETS = (
    "Starting Number of Tickets",
    "Set the number of tickets in the game. One ticket is\nused each time a player respawns on the field. When\nthe number of tickets reaches zero, the match ends.",
    {"min": 1, "max": 99, "step": 1, "unit": "tickets"},
)
EXTRA_TIME = ("Extra Time", "Set the extra time played when a round ends in a draw.", {"min": 0, "max": 5, "step": 1, "unit": "min."})
SHORT_ROUND = ("Round Time", "Set the maximum time per round.", {"min": 1, "max": 15, "step": 1, "unit": "min."})

RULE_FIELDS = {
    0: [ROUND_TIME, ROUNDS, TICKETS],
    1: [ROUND_TIME, ROUNDS, TICKETS],
    2: [ROUND_TIME, ROUNDS, EXTRA_TIME],
    3: [ROUND_TIME, ROUNDS, EXTRA_TIME],
    4: [ROUND_TIME, ROUNDS],
    5: [ROUND_TIME, TICKETS, EXTRA_TIME],
    6: [SHORT_ROUND],
    7: [ROUND_TIME, ROUNDS],
    12: [ROUND_TIME, ROUNDS, EXTRA_TIME],
    13: [ROUND_TIME, ROUNDS, EXTRA_TIME],
    15: [ROUND_TIME, TICKETS],
    16: [ROUND_TIME],
}

# Map records. floors: number of layers (lowest first); basement: layer 0 lies
# below ground. Maps without floors have no preview, dimensions or plan.
MAPS = [
    dict(id=1, name="Harrow Yard", place="Harrow Rail Yard, Old Velmont",
         line="Freight sheds and signal towers around a turntable.", range="Medium",
         dims=("018", "120", "140"), floors=2, basement=False),
    dict(id=2, name="Saltglass Flats", place="Saltglass Basin, the Dry Sea",
         line="An evaporation plant on a white salt plain.", range="Long",
         dims=("012", "150", "160"), floors=1, basement=False),
    dict(id=3, name="Corvin Station", place="Corvin Relay Station, Upper Teel",
         line="A mountain relay post with tight service halls.", range="Close",
         dims=("024", "070", "090"), floors=3, basement=True),
    dict(id=4, name="Ember Quay", place="Ember Quay, Port Lassir",
         line="Cargo cranes and warehouses along a night harbour.", range="Medium to Long",
         dims=("030", "110", "150"), floors=2, basement=False),
    dict(id=5, name="Lowmarch Keep", place="Lowmarch Keep, the Fen March",
         line="A walled keep with a flooded lower court.", range="Close to Medium",
         dims=("036", "095", "100"), floors=3, basement=False),
    dict(id=6, name="Tallow Mill", place="Tallow Works, Brannock Vale",
         line="A rendering mill of catwalks, vats and chutes.", range="Close",
         dims=("027", "060", "085"), floors=3, basement=True),
    dict(id=7, name="Greywater Locks", place="Greywater Canal Locks, Sunder",
         line="Lock gates and pump houses over a drained channel.", range="Medium",
         dims=("015", "080", "130"), floors=2, basement=True),
    dict(id=8, name="Ashfen Terminal", place="Ashfen Air Terminal, Coldmoor",
         line="An abandoned airfield terminal and its hangars.", range="Long",
         dims=("021", "140", "150"), floors=2, basement=False),
    dict(id=9, name="Brindle Heights", place="Brindle Heights, the Ostry Hills",
         line="Terraced houses climbing a steep hillside.", range="Close to Medium",
         dims=("042", "085", "095"), floors=4, basement=False),
    dict(id=10, name="Cinder Vault", place="Cinder Vault, Karsk Ridge",
         line="A bunker complex cut into a volcanic ridge.", range="Close",
         dims=("016", "075", "080"), floors=2, basement=True),
    dict(id=11, name="Marrow Pass", place="Marrow Pass, the Ulven Divide",
         line="A snowbound checkpoint where the road narrows.", range="Long",
         dims=("009", "130", "120"), floors=1, basement=False),
    dict(id=12, name="Orchid Annex", place="Orchid Annex, Serrat Gardens",
         line="Glasshouses and laboratories of a botanical institute.", range="Medium",
         dims=("010", "090", "110"), floors=1, basement=False),
    dict(id=13, name="Kestrel Dam", place="Kestrel Dam, Ryle Gorge",
         line="A hydro dam with turbine galleries inside the wall.", range="Medium to Long",
         dims=("048", "060", "150"), floors=3, basement=True),
    dict(id=14, name="Pale Market", place="Pale Market, the Old Quarter of Esk",
         line="Covered market lanes under canvas and iron.", range="Close to Medium",
         dims=("008", "100", "100"), floors=1, basement=False),
    dict(id=15, name="Vantry Hospital", place="Vantry Hospital, Merrow Heath",
         line="An empty hospital wing with long straight wards.", range="Close",
         dims=("014", "065", "120"), floors=2, basement=False),
    dict(id=17, name="Coldspire Ring", place="Coldspire Proving Ring",
         line="A circular test arena ringed by stands.", range="Medium"),
    dict(id=18, name="Duskwell Arena", place="Duskwell Sports Hall",
         line="A gymnasium with a dim balcony circuit.", range="Close"),
    dict(id=19, name="Hollin Pit", place="Hollin Quarry Pit",
         line="A stepped quarry with a conveyor across it.", range="Long"),
    dict(id=20, name="Sable Gallery", place="Sable Gallery, Mirren Street",
         line="A closed museum of mirrored halls.", range="Close"),
    dict(id=22, name="Tarn Depot", place="Tarn Fuel Depot",
         line="Fuel tanks and pipe racks beside a frozen tarn.", range="Medium"),
]


def map_description(m):
    return f"{m['place']}\n{m['line']}\nCombat Range: {m['range']}"


# Map options: the first row of every options screen, then option fields.
OPTION_FIRST = ("Standard", "Play this map with the rule's standard options.")
DEPOT = ("Depot Points", "Points earned in the match buy weapons from the depot.\nGames with this option are marked DP in the rotation.",
         {"choices": ["Off", "On"]})
FLAGS = ("Flag Markers", "Team flags mark each side's spawn base.", {"choices": ["Off", "On"]})
RULE_OPTIONS = {
    0: [DEPOT],
    1: [DEPOT, FLAGS],
    2: [DEPOT, FLAGS,
        ("Relay Masts", "Set the number of relay masts on the field.", {"min": 1, "max": 5, "step": 1, "unit": "masts"}),
        ("Seize Time", "Set how long a mast must be held to seize it.", {"min": 5, "max": 60, "step": 5, "unit": "sec."})],
    3: [DEPOT, FLAGS],
    4: [DEPOT, FLAGS],
    5: [DEPOT, FLAGS,
        ("Outposts", "Set the number of outposts the attackers must take.", {"min": 1, "max": 4, "step": 1, "unit": "posts"}),
        ("Reinforcements", "Set how often the defenders receive reinforcements.", {"choices": ["Slow", "Normal", "Fast"]})],
    6: [],
    7: [DEPOT],
    12: [DEPOT],
    13: [DEPOT, FLAGS,
         ("Convoy Speed", "Set how fast the convoy moves along its route.", {"choices": ["Slow", "Normal", "Fast"]}),
         ("Checkpoints", "Set the number of checkpoints on the route.", {"min": 2, "max": 6, "step": 1, "unit": "points"})],
    15: [DEPOT],
    16: [DEPOT, FLAGS],
}

# Common settings (read-only view): label, description, limits. The labels
# and descriptions are those of the document's own common page.
COMMON = [
    ("Dedicated Host Settings", "When enabled, the host can create games without joining\nthem. ", {"choices": ["Disable", "Enable"]}),
    ("Max Number of Characters", "Set the maximum number of players that can join\nthe game. ", {"min": 2, "max": 16, "step": 1, "unit": " Players"}),
    ("Briefing Time", "Set the length of time for the pre-game briefing.", {"min": 0, "max": 5, "step": 1, "unit": "min."}),
    ("Log Personal Stats", "When enabled, game results will affect Personal Stats.", {"optionByte": 4, "serviceGate": "stats"}),
    ("Friendly Fire", "When enabled, player's attacks can harm their \nteammates.", {"choices": ["Disable", "Enable"]}),
    ("Lock On (AUTO AIM)", "When enabled, pressing the Aim Button (L1 Button) while \n\"AUTO AIM\" is displayed onscreen allows players to lock on to\nenemies. (Different weapons lock on at different distances.)", {"choices": ["Disable", "Enable"]}),
    ("Unique Characters", "Set whether unique ORV characters can appear in the match.", {"optionByte": 6, "serviceGate": "characters"}),
    ("Red Team Unique Characters", "Red Team unique character.", {"optionByte": 7, "serviceGate": "characters"}),
    ("Blue Team Unique Characters", "Blue Team unique character.", {"optionByte": 8, "serviceGate": "characters"}),
    ("Enemy Nametag Display", "When enabled, an enemy's nametag is displayed \nwhen in players' crosshairs.", {"choices": ["Disable", "Enable"]}),
    ("Silent Mode", "When enabled, the Information Log is not displayed. ", {"choices": ["Disable", "Enable"]}),
    ("Auto Assign Teams", "When enabled, teams are selected automatically.", {"choices": ["Disable", "Enable"]}),
    ("Teams Switch Positions", "When enabled, teams switch positions after \neach round.", {"choices": ["Disable", "Enable"]}),
    ("Ghost Pranks", "When enabled, players killed in games \nwhere respawning is not allowed become \nghosts and can play pranks on others.", {"optionByte": 13, "serviceGate": "ghosts"}),
    ("Allow Quick-Join", "When enabled, players are allowed to \nQuick-Join the game.", {"optionByte": 14, "serviceGate": "matching"}),
    ("Level Limit", "When enabled, only players within the specified\nLevel range may join the game.", {"optionByte": 15, "serviceGate": "levels"}),
    ("Voice Chat", "When enabled, voice chat is allowed.", {"optionByte": 16, "serviceGate": "voice"}),
    ("Team Kill Kick", "When enabled, players are automatically kicked \nout of the game when they kill a specified number \nof teammates.", {"min": 0, "max": 9, "step": 1, "unit": ""}),
    ("Idle Kick", "When enabled, players are automatically kicked \nout of the game when there is no controller input \nfor a specified length of time.", {"min": 0, "max": 10, "step": 1, "unit": "min."}),
    ("Weapon Restrictions", "When enabled, the host can restrict the \ntypes of weapons players can use \nin the game.", {"choices": ["Disable", "Enable"]}),
]
COMMON_LINK = ("Weapon Restriction Settings", "Select the types of weapons to restrict.")

# Weapon categories in tab order: (heading, description of the grid).
CATEGORIES = [
    ("PRIMARY", "Primary weapons. Select a weapon to lock or unlock it."),
    ("SECONDARY", "Secondary weapons. Select a weapon to lock or unlock it."),
    ("SUPPORT", "Support weapons. Select a weapon to lock or unlock it."),
    ("CUSTOM WEAPON", "Custom weapons. Only sold from the depot in Depot Points games."),
    ("ITEMS", "Items. Select an item to lock or unlock it."),
]

# Per kind: the art shape, the row description and the base grades
# (DMG, DST, PNT, STB, RLD, LKD). None: no grade panel.
KINDS = {
    "rifle":    ("rifle", "Assault rifle. Steady and accurate at medium range.", "BBBCCB"),
    "carbine":  ("carbine", "Carbine. Light, quick to raise and easy to control.", "CCCBBB"),
    "bullpup":  ("bullpup", "Bullpup rifle. A full barrel in a short body.", "BBCBCB"),
    "battle":   ("battle", "Battle rifle. Heavy rounds with a hard kick.", "ABBDCB"),
    "burst":    ("burst", "Burst rifle. Three rounds for every pull.", "BBCCCB"),
    "smg":      ("smg", "Submachine gun. Fast fire for close quarters.", "DDDBAA"),
    "drum":     ("drum", "Drum-fed submachine gun. Long bursts, slow reload.", "CDDCDA"),
    "pdw":      ("pdw", "Personal defence weapon. Small and very fast.", "DDCAAA"),
    "lmg":      ("lmg", "Light machine gun. Suppresses whole lanes.", "BBBEDC"),
    "shotgun":  ("shotgun", "Pump shotgun. Devastating at arm's length.", "SEEDCA"),
    "autoshot": ("autoshot", "Automatic shotgun. Clears rooms quickly.", "AEECDA"),
    "double":   ("double", "Double-barrel shotgun. Two shells, both at once.", "SEECEA"),
    "dmr":      ("dmr", "Marksman rifle. Semi-automatic, long sight line.", "BACCCD"),
    "sniper":   ("sniper", "Bolt-action rifle. One well-placed shot.", "ASBEE-"),
    "heavy":    ("heavy", "Heavy rifle. Punches through cover.", "SSSEE-"),
    "lever":    ("lever", "Lever-action rifle. Quick follow-up shots.", "BBCCDC"),
    "pistol":   ("pistol", "Sidearm. Reliable and quick to draw.", "DDDBAA"),
    "revolver": ("revolver", "Revolver. Heavy rounds, six in the cylinder.", "BDCDDA"),
    "mpistol":  ("mpistol", "Machine pistol. Fully automatic in one hand.", "EEEDBA"),
    "silenced": ("silenced", "Suppressed pistol. Quiet shots that leave no mark on radar.", "DDECBA"),
    "flare":    ("flare", "Flare pistol. Lights up an area and marks it.", "E-ECD-"),
    "stun":     ("stun", "Stun pistol. Puts a target down without killing.", "-DECB-"),
    "grenade":  ("grenade", "Fragmentation grenade. Thrown, bursts after a delay.", None),
    "smoke":    ("smoke", "Smoke canister. Blocks sight lines for a while.", None),
    "flash":    ("flash", "Glare charge. Blinds everyone who looks at it.", None),
    "mine":     ("mine", "Trip mine. Set on the ground, fires at the first step.", "A-BS--"),
    "knife":    ("knife", "Combat knife. Silent, and always at hand.", "A-ES--"),
    "baton":    ("baton", "Shock baton. Stuns on contact.", "--ES--"),
    "launcher": ("launcher", "Rocket launcher. One rocket, a wide blast.", "SAAEE-"),
    "scanner":  ("scanner", "Field scanner. Shows footsteps nearby for a short time.", None),
    "medkit":   ("medkit", "Medic kit. Restores a teammate's health.", None),
}

# (number, name, kind, pages, detail line, magazine, modes). Primary weapons
# marked True in the last column are only sold from the depot.
PRIMARY = [
    (1, "Orsk AR-6", "rifle", 3, "A rugged service rifle from the Orsk works.", 30, "Full auto, single", False),
    (2, "Vell Carbine", "carbine", 3, "A short carbine issued to vehicle crews.", 30, "Full auto, single", False),
    (3, "Hask-12", "shotgun", 2, "A pump gun with a seven-shell tube.", 7, "Pump action", False),
    (4, "Lune SMG", "smg", 3, "A stamped-steel gun that fires very fast.", 32, "Full auto", False),
    (5, "Tarrow M9", "battle", 3, "A long battle rifle with a heavy stock.", 20, "Full auto, single", False),
    (6, "Brennik LMG", "lmg", 3, "A belt-fed gun on a folding bipod.", 100, "Full auto", False),
    (7, "Ostrel DMR", "dmr", 3, "A marksman rifle with a fixed 4x sight.", 10, "Single", False),
    (8, "Quill Bolt Rifle", "sniper", 3, "A long bolt gun for patient shooters.", 5, "Bolt action", False),
    (9, "Pike Auto-Shotgun", "autoshot", 2, "A box-fed shotgun that fires as fast as you pull.", 8, "Semi-automatic", False),
    (10, "Wren PDW", "pdw", 2, "A compact gun with a top-loading magazine.", 40, "Full auto", False),
    (11, "Dask Bullpup", "bullpup", 3, "A bullpup rifle with an ambidextrous grip.", 30, "Full auto, burst", False),
    (12, "Korvin Heavy Rifle", "heavy", 2, "An anti-materiel rifle with a muzzle brake.", 5, "Single", True),
    (13, "Sallow Lever Rifle", "lever", 2, "A lever gun with a tube under the barrel.", 8, "Lever action", False),
    (14, "Merle Drum SMG", "drum", 2, "A heavy submachine gun fed from a drum.", 50, "Full auto", True),
    (15, "Garnet Burst Rifle", "burst", 3, "A rifle tuned for three-round bursts.", 24, "Burst, single", False),
    (16, "Ironleaf LMG", "lmg", 2, "A box-fed machine gun, lighter than most.", 75, "Full auto", True),
    (17, "Vesper Carbine", "carbine", 3, "A carbine with an integral suppressor.", 25, "Full auto, single", False),
    (18, "Crane Long Rifle", "sniper", 3, "A precision rifle with an adjustable cheek rest.", 5, "Bolt action", True),
    (19, "Fenwick Double", "double", 2, "A double gun with the barrels cut short.", 2, "Break action", False),
]
SECONDARY = [
    (24, "Halden P7", "pistol", 3, "A steel-framed service pistol.", 15, "Single", False),
    (25, "Marrick .44", "revolver", 3, "A heavy revolver with a long ejector rod.", 6, "Double action", False),
    (26, "Tesk Machine Pistol", "mpistol", 2, "A pistol with a fire selector and a folding grip.", 20, "Full auto, single", False),
    (27, "Corrin Compact", "pistol", 2, "A small pistol that disappears in a pocket.", 8, "Single", False),
    (28, "Avel Long Revolver", "revolver", 2, "A revolver with an eight-inch barrel.", 6, "Single action", False),
    (29, "Nightjar Pistol", "silenced", 3, "A pistol built around its suppressor.", 9, "Single", False),
    (30, "Sparrow Flare Pistol", "flare", 2, "A signal pistol for one flare at a time.", 1, "Single", False),
    (31, "Rook Stun Pistol", "stun", 2, "Fires a wired dart that stuns the target.", 2, "Single", False),
]
SUPPORT = [
    (40, "Tumbler Grenade", "grenade", 2, "A round grenade with a four-second fuse.", 2, "Thrown", False),
    (41, "Fogbank Canister", "smoke", 2, "A canister that fills a room with smoke.", 2, "Thrown", False),
    (42, "Glare Charge", "flash", 2, "A charge that bursts in a blinding flash.", 2, "Thrown", False),
    (43, "Tripline Mine", "mine", 2, "A directional mine with a wire trigger.", 2, "Placed", False),
    (44, "Sedge Knife", "knife", 1, "A fixed-blade knife with a notched spine.", 0, "Melee", False),
    (45, "Harl Baton", "baton", 1, "An extending baton with a charged tip.", 0, "Melee", False),
    (46, "Bastion Launcher", "launcher", 2, "A shoulder-fired tube with one rocket.", 1, "Single", True),
]
CUSTOM = [
    (64, "Orsk AR-6C", "rifle", 3, "The AR-6 with a rail set and a longer barrel.", 30, "Full auto, single", True),
    (65, "Quill Custom", "sniper", 3, "The Quill with a fluted barrel and a target stock.", 5, "Bolt action", True),
    (66, "Halden P7C", "pistol", 2, "The P7 with a compensator and a red-dot sight.", 17, "Single", True),
    (67, "Lune SMG-C", "smg", 2, "The Lune with a stock and a vertical grip.", 32, "Full auto", True),
]
# Items: (item number, name, kind, pages, detail line). Weapon number 96 + item.
ITEMS = [
    (3, "Field Scanner", "scanner", 1, "A hand-held set that picks up footsteps."),
    (22, "Medic Kit", "medkit", 1, "A pouch of dressings and a stimulant shot."),
]
