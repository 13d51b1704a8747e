#!/usr/bin/python3
"""The layers run only downwards: measure → capture → session → record, watch → publish →
station, plot → ui → app. A folder may include headers of its own and of the folders below it,
never of one beside or above it; nothing below ui/ includes a header of Qt Widgets, Charts or
OpenGL Widgets, and neither those libraries nor the console face link them; the command line
and the console face link no Qt Gui either, which only the window and the plot's image need.
The built program and its modules are read as well: what each asks the dynamic loader for
(their DT_NEEDED entries, by readelf -d) names no window library; the program's no Qt Gui or
Sql; the console module's none of the record's, the publishers' or the sound server's (Qt SQL,
SQLite, libmosquitto, OpenSSL, libpulse), which it loads as the services and sound card modules
only when a run uses them; the services module's no libpulse, and the sound card module's none
of the record's or the publishers'. So neither --help nor a replay maps what it does not use.
The window's library and module link no Qt Charts or its OpenGL libraries, which only the charts
module (the history window, the suggestion's dialog) needs, so that the window maps them only
when one of those opens; the charts module takes the station, session and record from the
window module (it needs kovarin-window) rather than carrying copies with sound, MQTT or SQLite
libraries of its own.

    layers_check.py SOURCE_DIR QT_HEADERS_DIR LINK_CLOSURE_FILE
    layers_check.py --needed PROGRAM CONSOLE_MODULE SERVICES_MODULE SOUND_CARD_MODULE WINDOW_MODULE CHARTS_MODULE
    layers_check.py --self-test QT_HEADERS_DIR

LINK_CLOSURE_FILE has one line per target: its name, a colon, and everything it links, directly
or through the project's own libraries (written by tests/CMakeLists.txt at configure time).
The self-test runs the check on small trees with one fault each, and fails unless each is found.
"""

import os
import re
import sys
import tempfile

LAYERS = [["measure"], ["capture"], ["session"], ["record", "watch"], ["publish"], ["station", "plot"], ["ui"],
          ["app"]]
RANK = {folder: rank for rank, folders in enumerate(LAYERS) for folder in folders}
WINDOW_RANK = RANK["ui"]
# The targets of the layered folders, and the folder each is built from.
TARGET_FOLDER = {"measure": "measure", "capture": "capture", "soundCard": "capture", "session": "session",
                 "record": "record", "watch": "watch", "publish": "publish", "station": "station", "plot": "plot",
                 "ui": "ui", "options": "app", "console": "app", "consoleModule": "app", "windowModule": "app",
                 "plotModule": "app", "servicesModule": "app", "soundCardModule": "app", "charts": "ui",
                 "chartsModule": "app"}
# What a library that must run without a desktop may not link.
WINDOW_LIBRARIES = {"Qt6::Widgets", "Qt6::Charts", "Qt6::OpenGL", "Qt6::OpenGLWidgets"}
WINDOW_MODULES = ["QtWidgets", "QtCharts", "QtOpenGLWidgets"]
# The command line and the console face live in app/ but link like the folders below the window.
HEADLESS_TARGETS = {target for target, folder in TARGET_FOLDER.items() if RANK[folder] < WINDOW_RANK} | {
    "options", "console", "consoleModule", "servicesModule", "soundCardModule"}
# The plot draws with Qt Gui for the window and the PNG; nothing else of the console face may.
GUI_LIBRARIES = {"Qt6::Gui"}
GUI_FREE_TARGETS = HEADLESS_TARGETS - {"plot"}
# What only the charts module links, and the targets of the measurement window, which may not.
CHARTS_LIBRARIES = {"Qt6::Charts", "Qt6::OpenGL", "Qt6::OpenGLWidgets"}
CHARTS_FREE_TARGETS = {"ui", "windowModule"}
# What the built files may not ask the dynamic loader for, by the start of the library's name.
WINDOW_SONAMES = ("libQt6Widgets.", "libQt6Charts.", "libQt6OpenGL.", "libQt6OpenGLWidgets.")
RECORD_SONAMES = ("libQt6Sql.", "libsqlite3.")
PUBLISHER_SONAMES = ("libmosquitto.", "libssl.", "libcrypto.")
SOUND_SERVER_SONAMES = ("libpulse.", "libpulse-simple.", "libpulse-mainloop-glib.")
# The program reads its options with Qt Core alone, and the console module needs no network
# unless it loads the services module: Qt Network brings a dozen libraries of its own.
NEEDED_FORBIDDEN = {"program": WINDOW_SONAMES + ("libQt6Gui.", "libQt6Network.") + RECORD_SONAMES
                    + PUBLISHER_SONAMES + SOUND_SERVER_SONAMES,
                    "console module": WINDOW_SONAMES + ("libQt6Gui.", "libQt6Network.") + RECORD_SONAMES
                    + PUBLISHER_SONAMES + SOUND_SERVER_SONAMES,
                    "services module": WINDOW_SONAMES + ("libQt6Gui.",) + SOUND_SERVER_SONAMES,
                    "sound card module": WINDOW_SONAMES + ("libQt6Gui.",) + RECORD_SONAMES + PUBLISHER_SONAMES,
                    "window module": ("libQt6Charts.", "libQt6OpenGL.", "libQt6OpenGLWidgets."),
                    "charts module": RECORD_SONAMES + PUBLISHER_SONAMES + SOUND_SERVER_SONAMES + ("libsndfile.",)}
# What a built file must ask for, beyond Qt Core.
NEEDED_REQUIRED = {"charts module": ("libQt6Charts.", "kovarin-window.")}
MODULE_KINDS = ["console module", "services module", "sound card module", "window module", "charts module"]
NEEDED = re.compile(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]")

QUOTED = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
ANGLED = re.compile(r'^\s*#\s*include\s+<([^>]+)>', re.M)


def sources(root, folder):
    """The folder's sources, its subfolders' included, as (name, path)."""
    for directory, subfolders, names in sorted(os.walk(os.path.join(root, folder))):
        subfolders.sort()
        for name in sorted(names):
            if name.endswith((".h", ".cpp")):
                yield name, os.path.join(directory, name)


def window_headers(qt_headers):
    names = set()
    for module in WINDOW_MODULES:
        directory = os.path.join(qt_headers, module)
        if os.path.isdir(directory):
            names.update(os.listdir(directory))
    if not names:
        raise SystemExit(f"layers_check: no Qt Widgets headers under {qt_headers}")
    return names


def check_includes(root, qt_headers):
    faults = []
    home = {}
    for folder in RANK:
        for name, _ in sources(root, folder):
            if name.endswith(".h"):
                home.setdefault(name, []).append(folder)
    for name, folders in home.items():
        if len(folders) > 1:
            faults.append(f"{name} is in {' and '.join(folders)}: one header, one place")
    widgets = window_headers(qt_headers)
    for folder, rank in RANK.items():
        for name, path in sources(root, folder):
            text = open(path, encoding="utf-8").read()
            for included in QUOTED.findall(text):
                for other in home.get(os.path.basename(included), []):
                    if other != folder and RANK[other] >= rank:
                        faults.append(f"{folder}/{name} includes {included} from {other}/, which is not below {folder}/")
            if rank < WINDOW_RANK:
                for included in ANGLED.findall(text):
                    module, _, header = included.rpartition("/")
                    if module in WINDOW_MODULES or (not module and header in widgets):
                        faults.append(f"{folder}/{name} includes <{included}>, a window header, below ui/")
    return faults


def check_links(closure_file):
    faults = []
    closures = {}
    for line in open(closure_file, encoding="utf-8"):
        target, _, links = line.partition(":")
        closures[target.strip()] = set(links.split())
    for target, folder in TARGET_FOLDER.items():
        if target not in closures:
            faults.append(f"no link closure for the target {target}")
            continue
        links = closures[target]
        for linked in sorted(links):
            other = TARGET_FOLDER.get(linked)
            if other and other != folder and RANK[other] >= RANK[folder]:
                faults.append(f"{target} links {linked}, which is not below it")
        if target in HEADLESS_TARGETS:
            for linked in sorted(links & WINDOW_LIBRARIES):
                faults.append(f"{target} links {linked}, a window library")
        if target in GUI_FREE_TARGETS:
            for linked in sorted(links & GUI_LIBRARIES):
                faults.append(f"{target} links {linked}, which only the window and the plot need")
        if target in CHARTS_FREE_TARGETS:
            for linked in sorted(links & CHARTS_LIBRARIES):
                faults.append(f"{target} links {linked}, which only the charts module needs")
    return faults


def needed_libraries(path):
    """The DT_NEEDED entries of a built file, as readelf -d prints them."""
    import subprocess
    result = subprocess.run(["readelf", "-d", path], capture_output=True, text=True, check=False)
    if result.returncode != 0:
        raise SystemExit(f"layers_check: readelf cannot read {path}: {result.stderr.strip()}")
    return NEEDED.findall(result.stdout)


def check_needed(kind, name, needed):
    """Faults of one built file, `kind` being "program" or one of MODULE_KINDS."""
    # Everything of ours asks for Qt Core: a list without it was not read right, and proves nothing.
    if not any(library.startswith("libQt6Core.") for library in needed):
        return [f"the {kind} {name} names no Qt Core among its needed libraries: not read right"]
    faults = [f"the {kind} {name} needs {library}" for library in needed
              if library.startswith(NEEDED_FORBIDDEN[kind])]
    for required in NEEDED_REQUIRED.get(kind, ()):
        if not any(library.startswith(required) for library in needed):
            faults.append(f"the {kind} {name} does not need {required}*")
    return faults


def self_test(qt_headers):
    """Each small tree holds one fault that the check must find."""
    cases = {
        "an include from above": {"session/A.h": '#include "Form1.h"\n', "ui/Form1.h": ""},
        "an include from beside": {"record/A.h": '#include "StationWatch.h"\n', "watch/StationWatch.h": ""},
        "a Widgets header below ui": {"station/A.cpp": "#include <QWidget>\n"},
        "a module path below ui": {"publish/A.cpp": "#include <QtCharts/QChart>\n"},
        "an include from above in a subfolder": {"publish/uploads/A.cpp": '#include "Station.h"\n',
                                                 "station/Station.h": ""},
        "one header in two folders": {"capture/Reading.h": "", "session/Reading.h": ""},
    }
    clean = "".join(f"{target}: Qt6::Core\n" for target in TARGET_FOLDER)
    link_cases = {
        "the console linking Widgets": clean.replace("console: Qt6::Core", "console: ui Qt6::Widgets"),
        "the command line linking Widgets": clean.replace("options: Qt6::Core", "options: Qt6::Widgets"),
        "a library linking one above it": clean.replace("record: Qt6::Core", "record: station"),
        "the console linking Gui": clean.replace("console: Qt6::Core", "console: plot Qt6::Gui"),
        "the window module linking Charts": clean.replace("windowModule: Qt6::Core", "windowModule: charts Qt6::Charts"),
        "the window's library linking OpenGL": clean.replace("ui: Qt6::Core", "ui: Qt6::OpenGL"),
    }
    core = "libQt6Core.so.6"
    needed_cases = {
        "the program needing Gui": ("program", [core, "libQt6Gui.so.6"]),
        "the program needing Sql": ("program", ["libQt6Sql.so.6", core]),
        "the program needing Network": ("program", [core, "libQt6Network.so.6"]),
        "the console module needing Widgets": ("console module", [core, "libQt6Widgets.so.6"]),
        "the console module needing Charts": ("console module", [core, "libQt6Charts.so.6"]),
        "the console module needing Gui": ("console module", [core, "libQt6Gui.so.6"]),
        "the console module needing Sql": ("console module", [core, "libQt6Sql.so.6"]),
        "the console module needing libmosquitto": ("console module", [core, "libmosquitto.so.1"]),
        "the console module needing libpulse": ("console module", ["libpulse.so.0", core]),
        "the console module needing Network": ("console module", [core, "libQt6Network.so.6"]),
        "the services module needing libpulse": ("services module", [core, "libpulse-mainloop-glib.so.0"]),
        "the sound card module needing OpenSSL": ("sound card module", [core, "libssl.so.3"]),
        "a file read as needing nothing": ("program", []),
        "the window module needing Charts": ("window module", [core, "libQt6Charts.so.6"]),
        "the window module needing OpenGL Widgets": ("window module", [core, "libQt6OpenGLWidgets.so.6"]),
        "the charts module with a sound library of its own": (
            "charts module", [core, "libQt6Charts.so.6", "kovarin-window.so", "libpulse.so.0"]),
        "the charts module not taking the window module's station": ("charts module", [core, "libQt6Charts.so.6"]),
    }
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        for case, files in cases.items():
            root = os.path.join(scratch, re.sub(r"\W", "_", case))
            for relative, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(root, relative)), exist_ok=True)
                with open(os.path.join(root, relative), "w", encoding="utf-8") as out:
                    out.write(text)
            if not check_includes(root, qt_headers):
                failures.append(case)
        for case, text in link_cases.items():
            path = os.path.join(scratch, re.sub(r"\W", "_", case) + ".txt")
            with open(path, "w", encoding="utf-8") as out:
                out.write(text)
            if not check_links(path):
                failures.append(case)
        path = os.path.join(scratch, "clean.txt")
        with open(path, "w", encoding="utf-8") as out:
            out.write(clean)
        if check_links(path):
            failures.append("a clean link closure was faulted")
    for case, (kind, needed) in needed_cases.items():
        if not check_needed(kind, "test", needed):
            failures.append(case)
    if (check_needed("program", "test", [core, "libc.so.6"])
            or check_needed("console module", "test", [core, "libsndfile.so.1"])
            or check_needed("services module", "test", [core, "libQt6Sql.so.6", "libmosquitto.so.1", "libssl.so.3"])
            or check_needed("sound card module", "test", [core, "libpulse.so.0", "libglib-2.0.so.0"])
            or check_needed("window module", "test", [core, "libQt6Widgets.so.6", "libQt6Sql.so.6"])
            or check_needed("charts module", "test", ["kovarin-window.so", core, "libQt6Charts.so.6"])):
        failures.append("clean needed libraries were faulted")
    # readelf's own output, as the real check reads it, from a file known to need libraries.
    if not needed_libraries(os.path.realpath(sys.executable)):
        failures.append("readelf's output read as no needed library of the Python interpreter")
    for failure in failures:
        print(f"self-test: not found: {failure}", file=sys.stderr)
    return 1 if failures else 0


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--self-test":
        return self_test(sys.argv[2])
    if len(sys.argv) == 3 + len(MODULE_KINDS) and sys.argv[1] == "--needed":
        program, *modules = sys.argv[2:]
        faults = check_needed("program", program, needed_libraries(program))
        for kind, module in zip(MODULE_KINDS, modules):
            faults += check_needed(kind, module, needed_libraries(module))
        for fault in faults:
            print(fault, file=sys.stderr)
        return 1 if faults else 0
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    root, qt_headers, closure_file = sys.argv[1:]
    faults = check_includes(root, qt_headers) + check_links(closure_file)
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
