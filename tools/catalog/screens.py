"""Builds the catalog tree: maps and every screen, before pooling.

The screen families and their row counts are fixed by what the session
helper counts in (row numbers, choices, weapon bits); the texts come from
content.py and the picture crops from the art modules.
"""

import textwrap

import content as c

TITLE_ROTATION = "RULES & MAPS"
TITLE_RULES = "RULE SETTINGS"
TITLE_WEAPONS = "WEAPON RESTRICTIONS"
TITLE_COMMON = "COMMON SETTINGS"

APPLY_TEXT = "Apply these settings to the running server."
COMMON_TEXT = "View common settings for all rules."
NEXT_TEXT = "Proceed to rule settings."
ROW_SOURCE = None  # rows carry no provenance of their own


def rule_name(number):
    return next(name for n, name, _ in c.RULES if n == number)


def rule_maps(number):
    """The maps a rule's list offers, in list order."""
    with_plan = [m for m in c.MAPS if m.get("floors")]
    return c.MAPS if number == c.FULL_LIST_RULE else with_plan


def row(label, description, kind, **extra):
    record = {"label": label}
    if "value" in extra:
        record["value"] = extra.pop("value")
    record["description"] = description
    record["kind"] = kind
    record.update(extra)
    return record


def screen(title, heading, layout, description, rows, visible, source, **extra):
    record = {"title": title, "heading": heading, "layout": layout, "description": description}
    record.update(extra)
    record["rows"] = rows
    record["visible"] = visible
    record["source"] = source
    return record


def option_rows(rule, m):
    """First link row, then the rule's option fields (the arena maps of the
    full list take the standard options only)."""
    fields = c.RULE_OPTIONS[rule] if m.get("floors") else []
    label, text = c.OPTION_FIRST
    rows = [row(label, text, "link", link=f"preview-{rule}-{m['id']}")]
    for name, description, limits in fields:
        rows.append(row(name, description, "field", value="—", limits=limits))
    return rows


def map_screens(rule):
    name = rule_name(rule)
    screens = {}
    list_rows = []
    for m in rule_maps(rule):
        options = option_rows(rule, m)
        target = f"options-{rule}-{m['id']}" if len(options) > 1 else f"preview-{rule}-{m['id']}"
        extra = {"link": target}
        if m.get("floors"):
            extra["details"] = f"layout-{m['id']}-{initial_floor(m)}"
        extra["mapId"] = m["id"]
        list_rows.append(row(m["name"], c.map_description(m), "link", **extra))
        screens[f"options-{rule}-{m['id']}"] = screen(
            TITLE_ROTATION, "MAP OPTIONS", "map-options", "Select the options for this map.",
            options, 4, "catalog/map-options", rule=name, mapId=m["id"])
        screens[f"preview-{rule}-{m['id']}"] = screen(
            TITLE_ROTATION, "ROTATION PREVIEW", "preview", "Check the game, then proceed to rule settings.",
            [row("01" + " " * 4 + name, "Change the map options of this game.", "link", value=m["name"],
                 link=f"options-{rule}-{m['id']}"),
             row("Next", NEXT_TEXT, "link", link=f"settings-{rule}")],
            7, "catalog/preview", rule=name, mapId=m["id"])
    screens[f"maps-{rule}"] = screen(
        TITLE_ROTATION, "MAP SELECT", "maps", "Select a map.", list_rows, 7, "catalog/maps", rule=name)
    return screens


def initial_floor(m):
    return 1 if m.get("basement") else 0


def rule_screens(rule):
    name = rule_name(rule)
    settings_text = f"Adjust the {name} settings."
    fields = [row(label, text, "field", value="—", limits=limits) for label, text, limits in c.RULE_FIELDS[rule]]
    return {
        f"settings-{rule}": screen(
            TITLE_RULES, name, "settings", settings_text,
            [row("Common Settings", COMMON_TEXT, "link", value="", link="common-readonly"),
             row(name, settings_text, "link", value="", link=f"rule-{rule}"),
             row("Apply", APPLY_TEXT, "field", value="")],
            7, "catalog/settings"),
        f"rule-{rule}": screen(TITLE_RULES, name, "rule", settings_text, fields, 7, "catalog/rule"),
    }


def common_screen():
    rows = [row(label, text, "field", value="—", limits=limits) for label, text, limits in c.COMMON]
    label, text = c.COMMON_LINK
    rows.append(row(label, text, "link", value="", link="weapons-0"))
    return screen(TITLE_COMMON, "COMMON SETTINGS", "common", COMMON_TEXT, rows, 9, "catalog/common")


def actions_screen():
    return screen(
        TITLE_ROTATION, "GAME ROTATION", "actions", "Select a game to edit, or add or delete a game.",
        [row("Edit Game", "Change the rule, map and options of this game.", "link", value="", link="rules"),
         row("Add Game", "Add a new game after this one.", "field", value=""),
         row("Delete Game", "Remove this game from the rotation.", "field", value="")],
        7, "catalog/actions")


def rules_screen():
    rows = [row(name, text, "link", link=f"maps-{n}") for n, name, text in c.RULES]
    return screen(TITLE_ROTATION, "RULE SELECT", "rules", "Select a rule.", rows, 7, "catalog/rules")


# ---- weapons --------------------------------------------------------------

def wrap(text, width=44):
    return "\n".join(textwrap.wrap(text, width))


HANDLING = {
    "rifle": "Recoil climbs slowly; short bursts stay on target.",
    "carbine": "Little recoil. Loses punch beyond medium range.",
    "bullpup": "Balanced close to the body; steady when moving.",
    "battle": "Strong kick. Fire single shots past medium range.",
    "burst": "Each burst lands in a tight group at medium range.",
    "smg": "Sprays wide after the first few rounds.",
    "drum": "Heavy to carry; slow to raise after a sprint.",
    "pdw": "Barely moves when fired; weak past close range.",
    "lmg": "Very unsteady standing. Crouch or go prone to fire.",
    "shotgun": "The spread widens quickly with distance.",
    "autoshot": "Fires as fast as the trigger is pulled.",
    "double": "Both barrels fire together at close range.",
    "dmr": "Steady between shots; the sight sways a little.",
    "sniper": "Hold your breath to steady the sight.",
    "heavy": "Must be fired from a crouch or lying down.",
    "lever": "Work the lever between shots; quick to aim.",
    "pistol": "Quick to draw and to aim from the hip.",
    "revolver": "A hard kick; each shot takes a moment.",
    "mpistol": "Hard to hold on target past a few metres.",
    "silenced": "Shots do not show on the enemy's radar.",
    "flare": "The flare burns for twenty seconds where it lands.",
    "stun": "The dart stuns for a few seconds on a hit.",
    "grenade": "Hold to cook the fuse, release to throw.",
    "smoke": "The smoke spreads for eight seconds, then thins.",
    "flash": "Look away before it bursts, or be blinded too.",
    "mine": "Set it facing a doorway; it fires forwards.",
    "launcher": "Slow to reload; keep clear of the blast.",
}
FITTINGS = {
    "rifle": "Takes a suppressor, a grip and a 3x sight.",
    "carbine": "Takes a suppressor, a light and a red-dot sight.",
    "bullpup": "Takes a 2x sight and a laser pointer.",
    "battle": "Takes a 4x sight and a bipod.",
    "burst": "Takes a red-dot sight and a grip.",
    "smg": "Takes a suppressor and a light.",
    "lmg": "Takes a 2x sight; the bipod is fixed.",
    "dmr": "The 4x sight is fixed; takes a suppressor.",
    "sniper": "Takes a 10x sight and a suppressor.",
    "pistol": "Takes a suppressor and a light.",
    "revolver": "Takes a long-eye sight; nothing else fits.",
    "silenced": "The suppressor is built in; takes a light.",
}


def ammo_line(magazine, kind):
    if kind == "shotgun" or kind == "autoshot" or kind == "double":
        return f"Shells: {magazine}"
    if kind in ("grenade", "smoke", "flash", "mine"):
        return f"Carried: {magazine}"
    if kind in ("flare", "stun", "launcher"):
        return f"Loaded: {magazine}"
    return f"Magazine: {magazine} rounds"


def weapon_pages(detail, kind, pages, magazine, modes):
    texts = [wrap(detail) + "\n" + wrap(c.KINDS[kind][1])]
    if pages >= 2:
        texts.append(f"{ammo_line(magazine, kind)}\nMode: {modes}\n" + wrap(HANDLING[kind]))
    if pages >= 3:
        texts.append(wrap(FITTINGS.get(kind, "Takes no fittings.")) + "\nFittings are bought from the depot\nin Depot Points games.")
    return texts


def grades_for(number, kind):
    """Six grade letters: the kind's profile, nudged per weapon so that two
    weapons of one kind read differently."""
    base = c.KINDS[kind][2]
    if base is None:
        return None
    ladder = ["S", "A", "B", "C", "D", "E"]
    out = []
    for i, letter in enumerate(base):
        if letter not in ladder:
            out.append(letter)
            continue
        step = ((number * 7 + i * 3) % 5) - 2  # -2..2, mostly 0 after the clamp below
        step = 0 if abs(step) < 2 else (1 if step > 0 else -1)
        at = min(len(ladder) - 1, max(0, ladder.index(letter) + step))
        out.append(ladder[at])
    return out


def weapon_entries():
    """Every weapon and item: (prefix, number, weapon number, category,
    name, kind, page texts, depot-only)."""
    entries = []
    for category, table in enumerate((c.PRIMARY, c.SECONDARY, c.SUPPORT, c.CUSTOM)):
        for number, name, kind, pages, detail, magazine, modes, depot in table:
            entries.append(dict(prefix="w", number=number, bit=number, category=category, name=name,
                                kind=kind, pages=weapon_pages(detail, kind, pages, magazine, modes),
                                depot=depot))
    for number, name, kind, pages, detail in c.ITEMS:
        entries.append(dict(prefix="i", number=number, bit=96 + number, category=4, name=name,
                            kind=kind, pages=[wrap(detail) + "\n" + wrap(c.KINDS[kind][1])], depot=False))
    return entries


def weapon_screens(icons):
    screens = {}
    entries = weapon_entries()
    for e in entries:
        names = [f"weapon-info-{e['prefix']}{e['number']}-{p}" for p in range(len(e["pages"]))]
        grades = grades_for(e["bit"], e["kind"])
        for p, body in enumerate(e["pages"]):
            extra = dict(tabs=names, boundedTabs=True, page=p, body=body)
            if grades is not None:
                extra["grades"] = grades
            screens[names[p]] = screen(TITLE_WEAPONS, e["name"], "weapon-info", "View the weapon information.",
                                       [], 7, "catalog/weapon-info", **extra)
    for depot in (False, True):
        prefix = "weapons-dp-" if depot else "weapons-"
        tabs = [f"{prefix}{n}" for n in range(len(c.CATEGORIES))]
        for n, (heading, text) in enumerate(c.CATEGORIES):
            rows = [row("All Unlock", "Unlock every weapon on this page.", "field"),
                    row("All Lock", "Lock every weapon on this page.", "field")]
            for e in entries:
                if e["category"] != n or (e["depot"] and not depot):
                    continue
                info = f"weapon-info-{e['prefix']}{e['number']}-0"
                rows.append(row(e["name"], c.KINDS[e["kind"]][1], "link", link=info, details=info,
                                icon=icons[e["bit"]]))
            screens[tabs[n]] = screen(TITLE_WEAPONS, heading, "weapons", text, rows, 20, "catalog/weapons", tabs=tabs)
    return screens


# ---- maps and layouts -------------------------------------------------------

def layout_screens(plans):
    screens = {}
    for m in c.MAPS:
        plan = plans.get(m["id"])
        if plan is None:
            continue
        names = [f"layout-{m['id']}-{f}" for f in range(len(plan["layers"]))]
        for f, name in enumerate(names):
            screens[name] = screen(TITLE_ROTATION, m["name"], "map-layout", "View the floor layout of the map.",
                                   [], 7, "catalog/map-layout", mapId=m["id"], floor=f, tabs=names,
                                   boundedTabs=True)
    return screens


def map_records(plans, previews):
    maps = {}
    for m in c.MAPS:
        record = {"id": m["id"], "name": m["name"], "description": c.map_description(m)}
        if m.get("floors"):
            record["dimensions"] = list(m["dims"])
            record["preview"] = previews[m["id"]]
            record["floorplan"] = plans[m["id"]]
        record["source"] = "catalog/map"
        maps[str(m["id"])] = record
    return maps


def build(plans, previews, icons):
    screens = {"rules": rules_screen(), "actions": actions_screen(), "common-readonly": common_screen()}
    for number, _, _ in c.RULES:
        screens.update(map_screens(number))
        screens.update(rule_screens(number))
    screens.update(weapon_screens(icons))
    screens.update(layout_screens(plans))
    return {"maps": map_records(plans, previews), "screens": screens}
