"""The README's table of settings, which a unit test holds against the program's own, and what
the files that hand settings to the program in a pipeline derive from each row."""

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
    def built_in(self):
        """The default is built into the program (the server's base URL), not one text."""
        return self.default.startswith("built in")

    @property
    def input_default(self):
        """What an input of the setting holds when a pipeline leaves it out: the default, or the
        empty text, which leaves a built-in default to the program."""
        return "" if self.built_in else self.default

    @property
    def plugin(self):
        """A PLUGIN_* variable, which a step's settings give."""
        return self.variable.startswith("PLUGIN_")

    @property
    def name(self):
        """The name in a step's settings and of an input: the variable without PLUGIN_, in lower
        case."""
        return self.variable.removeprefix("PLUGIN_").lower()

    @property
    def boolean(self):
        """A switch that is on when "true"; its inputs are booleans, false by default."""
        return self.meaning.endswith('when "true"')

    @property
    def count(self):
        """A number of 1 or more, or empty for none; a number input in the GitLab component,
        whose 0 stands for none."""
        return self.meaning.endswith(": a count")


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
