"""The README's table of settings, which settings_mirrors writes from the program's own (the test
Docs.SettingsMirrorsAreCurrent holds it so), for the checks of the pipeline examples."""

import re
from dataclasses import dataclass

HEADER = "| Variable | Meaning | Required | Default |"


@dataclass
class Setting:
    variable: str  # as the program reads it, e.g. PLUGIN_APT_URL
    alternative: str  # read when the variable is empty, or ""
    meaning: str
    required: bool
    default: str  # the value an unset variable stands for; "" for the empty text

    @property
    def plugin(self):
        """A PLUGIN_* variable, which a step's settings give."""
        return self.variable.startswith("PLUGIN_")

    @property
    def name(self):
        """The name in a step's settings and of an input: the variable without PLUGIN_, in lower
        case."""
        return self.variable.removeprefix("PLUGIN_").lower()


def read(readme_path):
    """The rows of the table under HEADER; [] when there is none."""
    lines = open(readme_path, encoding="utf-8").read().split("\n")
    if HEADER not in lines:
        return []
    settings = []
    for line in lines[lines.index(HEADER) + 2:]:
        if not line.startswith("|"):
            break
        variable, meaning, required, default = [cell.strip() for cell in line.strip("|").split("|")]
        names = re.findall(r"`([A-Za-z_]+)`", variable)
        settings.append(Setting(names[0], names[1] if len(names) > 1 else "", meaning,
                                required == "yes",
                                "" if default == "empty" else default.removeprefix("`").removesuffix("`")))
    return settings
