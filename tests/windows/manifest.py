#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks the Windows program's application manifest: well-formed XML that runs the program as
whoever starts it, names every Windows from Vista to 11 as supported, and leaves the ANSI code
page to the system (the conversion to the console's code page depends on it).

Usage: manifest.py MANIFEST
"""

import sys
import xml.etree.ElementTree as ElementTree

ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"
SUPPORTED_OS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}": "Vista",
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "10 and 11",
}


def problems(path):
    try:
        root = ElementTree.parse(path).getroot()
    except ElementTree.ParseError as error:
        yield f"not well-formed XML: {error}"
        return
    if root.tag != ASM_V1 + "assembly" or root.get("manifestVersion") != "1.0":
        yield "the root is not an assembly of manifest version 1.0"
    identity = root.find(ASM_V1 + "assemblyIdentity")
    if identity is None or identity.get("type") != "win32" or identity.get("processorArchitecture") != "x86":
        yield "no win32 x86 assemblyIdentity"
    elif len(identity.get("version", "").split(".")) != 4:
        yield "the assembly's version is not four numbers"
    levels = [element.get("level") for element in root.iter(ASM_V3 + "requestedExecutionLevel")]
    if levels != ["asInvoker"]:
        yield f"execution level {levels}, not asInvoker"
    named = {element.get("Id") for element in root.iter(COMPATIBILITY + "supportedOS")}
    for guid, name in SUPPORTED_OS.items():
        if guid not in named:
            yield f"Windows {name} is not named as supported"
    for unknown in sorted(named - SUPPORTED_OS.keys()):
        yield f"unknown supportedOS {unknown}"
    if any(element.tag.endswith("}activeCodePage") for element in root.iter()):
        yield "it sets the active code page, which must stay the system's"


def main():
    found = list(problems(sys.argv[1]))
    for problem in found:
        print(f"windows_manifest: {problem}", file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
