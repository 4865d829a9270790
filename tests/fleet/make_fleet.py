#!/usr/bin/env python3
"""Builds a simulated fleet for the Ansible playbooks under deploy/ansible.

    make_fleet.py <fleet dir> --nicflash <binary> --tool <vtrflsh2> --lib <dir> [--hosts N]

Every host runs on this machine (ansible_connection=local) and has its own directory
hosts/<name>/ with a machine description for the simulated adapters (machine.txt),
the simulator's state (state/), its update log directory (log/), its /run/nicflash (lock/),
its boot id (boot_id), the role's state directory and the run's /var/lib/nicflash
(var-lib-nicflash/), its trusted keys (trusted-keys/, which the role installs) and the
directory the role unpacks the package into (package/); enter_host.sh, given as
nicflash_command_prefix, runs nicflash with those. The fleet directory also gets the
update package (package/ and package.tar.gz, with SHA256SUMS signed by keys/fleet.key),
the simulated library (lib/), an inventory (inventory.yml) and fleet.json, which says
what each host is.
"""
import argparse
import hashlib
import json
import os
import shutil
import subprocess
import tarfile
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD_VERSION = "7.14a.1.2b"
OLD_STAMP = "7.12b.4.3a"
IMAGE_VERSION = "7.14.0"

# Image files of the package, per file name prefix.
PACKAGE_IMAGES = {
    "7A10": ("bc", "mfw1", "ipmi", "mba", "ncsi", "ib"),
    "7A11": ("bc", "mfw1", "ib"),
    "7A20": ("bc", "ump", "mba", "l2t"),
    "7A2C": ("bc", "mfw1", "ncsi", "ib"),
    "38C": ("bc", "mfw1", "mba", "ncsi"),
}

# Adapters: (device ID, bus, function, machine lines). An image already installed is
# not written again unless forced, as the real tool answers.
UNFORCED_CURRENT = "on upgrade * unforced current exit 35"
ADAPTER_3810 = ("7A10", ["driver 1 1.7.4", "image BC1 7.12.3", "image MFW1 7.12.0", "image IPMI 7.10.1",
                         "image MBA 17.4.2", "image NCSI 1.2.7", "image ISCSI 7.10.4"])
ADAPTER_3811S = ("7A11", ["driver 1 1.6.10", "image BC1 7.12.3", "image MFW1 7.12.0", "image ISCSI 7.10.4"])
ADAPTER_3820 = ("7A20", ["driver 1 2.1.4", "image BC1 7.8.1", "image UMP 1.1.0", "image MBA 16.2.0",
                         "image L2T 1.0.5"])
ADAPTER_38100 = ("7A2C", ["pci 1d2a 7a2c 1d2a 0a60", "driver 1 2.0.3", "image BC1 7.12.0",
                          "image MFW1 7.12.0", "image NCSI 1.2.7", "image ISCSI 7.10.4"])
ADAPTER_3821 = ("7A21", ["pci 1d2a 7a21 1d2a 0b70", "driver 1 2.0.3", "image BC1 7.12.2", "image MFW1 7.12.0",
                         "image MBA 17.4.2", "image NCSI 1.2.7"])

# Clean machines, used in turn: (adapter, same bus as the one before).
CLEAN_MACHINES = [
    [(ADAPTER_3810, False), (ADAPTER_3810, True)],  # two functions of one 3810: the second is passed over
    [(ADAPTER_3820, False)],
    [(ADAPTER_38100, False), (ADAPTER_3811S, False)],
    [(ADAPTER_3821, False), (ADAPTER_3820, False), (ADAPTER_3810, False)],
]

# Hosts that are not clean, by position (1-based). Each kind is one line of the
# machine description away from a clean machine; a busy host is a clean machine whose
# run lock the test holds during the roll-out.
SPECIAL_HOSTS = {
    5: "failing-image",
    9: "adapter-state",
    12: "reboot",
    14: "reboot-not-allowed",
    17: "partition-mac",
    20: "no-adapter",
    23: "busy",
    25: "skip-marker",
    27: "reverts-after-reboot",
    29: "drops-connection",
    30: "gone-after-reboot",
}
# Kinds whose machine is the reboot machine; the reboot stub then brings the adapter
# back with its old firmware, or without it.
AFTER_REBOOT = {"reverts-after-reboot": "old-firmware", "gone-after-reboot": "gone"}


def mac(host, index):
    return "001018%02X00%02X" % (host, index)


def adapter_lines(index, host, bus, function, adapter, extra=()):
    device_id, lines = adapter
    out = ["adapter %d %s %s" % (index, device_id, mac(host, index)),
           "  bdf %d 0 %d" % (bus, function), "  vpdv0 " + OLD_STAMP, "  " + UNFORCED_CURRENT]
    out += ["  " + line for line in list(lines) + list(extra)]
    return out


def machine_for(host, kind, clean_index):
    """The machine description of one host and what it holds: [(mac, device id), ...]."""
    lines = ["# host %d: %s" % (host, kind)]
    adapters = []

    def add(adapter, bus, function=0, extra=()):
        index = len(adapters) + 1
        lines.extend(adapter_lines(index, host, bus, function, adapter, extra))
        adapters.append({"mac": mac(host, index), "device_id": adapter[0], "bus": bus, "function": function,
                         "images": [l.split()[1] for l in adapter[1] if l.startswith("image ")]})

    if kind in ("clean", "busy", "drops-connection", "skip-marker"):
        bus = 2
        for adapter, same_bus in CLEAN_MACHINES[clean_index % len(CLEAN_MACHINES)]:
            # The connection drops while the first bootcode write pauses; the connection
            # plugin ends the pause (two minutes at most) once it has been down a while.
            extra = ["on upgrade bc sleep 120000"] if kind == "drops-connection" and not adapters else []
            if same_bus:
                add(adapter, bus, adapters[-1]["function"] + 1, extra)
            else:
                bus += 1
                add(adapter, bus, extra=extra)
    elif kind == "failing-image":
        add(ADAPTER_3810, 3, extra=["on upgrade mba exit 1"])
    elif kind == "adapter-state":
        # An adapter that is updated, then one with a driver below the minimum and
        # one whose driver is not loaded.
        add(ADAPTER_3811S, 2)
        add(("7A10", ["driver 1 1.6.6"] + ADAPTER_3810[1][1:]), 3)
        add(("7A2C", ["pci 1d2a 7a2c 1d2a 0a60", "driver 0"] + ADAPTER_38100[1][2:]), 5)
    elif kind in ("reboot", "reboot-not-allowed") or kind in AFTER_REBOOT:
        add(ADAPTER_3820, 4, extra=["on upgrade ump exit 95"])
    elif kind == "partition-mac":
        # The library corrects duplicated partition MACs once; the next run updates.
        add(("7A2C", ["pci 1d2a 7a2c 1d2a 0c01", "partmac 7002 201 once"] + ADAPTER_38100[1][1:]), 5)
    elif kind == "no-adapter":
        lines += ["adapter 1 7A00 %s" % mac(host, 1), "  image BC1 5.0.0"]
    else:
        raise ValueError(kind)
    return "\n".join(lines) + "\n", adapters


def write_package(fleet, nicflash, tool, package_tool=None):
    package = os.path.join(fleet, "package")
    os.makedirs(package)
    shutil.copy(nicflash, os.path.join(package, "nicflash"))
    shutil.copy(tool, os.path.join(package, "vtrflsh2"))
    with open(os.path.join(package, "BuildVersion.txt"), "w") as out:
        out.write(BUILD_VERSION + "\n")
    for prefix, images in PACKAGE_IMAGES.items():
        for image in images:
            with open(os.path.join(package, prefix + image + ".bin"), "w") as out:
                out.write("version %s\nVantrel II %s image for %s\n" % (IMAGE_VERSION, image, prefix))
    sign_package(fleet, package, package_tool=package_tool)
    pack(fleet, package)
    return package


def pack(fleet, package, name="package.tar.gz"):
    """The package directory as a .tar.gz in the fleet directory, in one top-level directory."""
    path = os.path.join(fleet, name)
    with tarfile.open(path, "w:gz", compresslevel=1) as archive:
        archive.add(package, arcname="package")
    return path


def make_key(path):
    """A minisign key pair without a password: <path>.pub and <path>.key."""
    subprocess.run(["minisign", "-G", "-W", "-f", "-p", path + ".pub", "-s", path + ".key"],
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)
    return path + ".pub"


def sign_package(fleet, package, comment="seq=1", package_tool=None, sign_args=("--seq", "1")):
    """SHA256SUMS over every file of the package, signed with the fleet's key (keys/fleet):
    by nicflash-package when given (its manifest and sign, with sign_args), else here."""
    keys = os.path.join(fleet, "keys")
    if not os.path.exists(os.path.join(keys, "fleet.key")):
        os.makedirs(keys, exist_ok=True)
        make_key(os.path.join(keys, "fleet"))
    if package_tool:
        for args in (["manifest", package], ["sign", "-s", os.path.join(keys, "fleet.key")] + list(sign_args) + [package]):
            subprocess.run([package_tool] + args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)
        return
    lines = []
    for name in sorted(os.listdir(package)):
        if name in ("SHA256SUMS", "SHA256SUMS.minisig"):
            continue
        with open(os.path.join(package, name), "rb") as data:
            lines.append("%s  %s\n" % (hashlib.sha256(data.read()).hexdigest(), name))
    with open(os.path.join(package, "SHA256SUMS"), "w") as out:
        out.write("".join(lines))
    subprocess.run(["minisign", "-S", "-s", os.path.join(keys, "fleet.key"), "-m",
                    os.path.join(package, "SHA256SUMS"), "-t", comment],
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)


def yaml_text(value):
    return json.dumps(value)  # JSON strings and lists are YAML


def write_inventory(fleet, hosts, lib):
    enter = os.path.join(HERE, "enter_host.sh")
    lines = ["# Simulated fleet: every host runs on this machine.",
             "all:",
             "  vars:",
             "    ansible_connection: local",
             "    ansible_python_interpreter: \"{{ ansible_playbook_python }}\"",
             "  children:",
             "    nicflash:",
             "      vars:",
             "        nicflash_reboot: true",
             "        nicflash_trusted_keys: %s" % yaml_text([os.path.join(fleet, "keys", "fleet.pub")]),
             "      hosts:"]
    for host in hosts:
        lines += ["        %s:" % host["name"],
                  "          fleet_host_dir: %s" % yaml_text(host["dir"]),
                  "          nicflash_remote_dir: %s" % yaml_text(os.path.join(host["dir"], "package")),
                  "          nicflash_log_dir: %s" % yaml_text(os.path.join(host["dir"], "log")),
                  "          nicflash_state_dir: %s" % yaml_text(os.path.join(host["dir"], "var-lib-nicflash")),
                  "          nicflash_trusted_keys_dir: %s" % yaml_text(os.path.join(host["dir"], "trusted-keys")),
                  "          nicflash_command_prefix: %s" % yaml_text([enter, host["dir"], lib])]
        if host["kind"] == "reboot-not-allowed":
            lines.append("          nicflash_reboot: false")
        if host["kind"] in AFTER_REBOOT:
            lines.append("          fleet_after_reboot: " + AFTER_REBOOT[host["kind"]])
        if host["kind"] == "drops-connection":
            lines += ["          ansible_connection: fleet_flaky",
                      "          fleet_drop_while: %s" % yaml_text(os.path.join(host["dir"], "state", "sleeping"))]
    # One group per kind, for --limit.
    for kind in sorted({h["kind"] for h in hosts}):
        lines += ["    %s:" % kind.replace("-", "_"), "      hosts:"]
        lines += ["        %s:" % h["name"] for h in hosts if h["kind"] == kind]
    with open(os.path.join(fleet, "inventory.yml"), "w") as out:
        out.write("\n".join(lines) + "\n")


def make_fleet(fleet, nicflash, tool, simlib, count, special=None, package_tool=None):
    special = SPECIAL_HOSTS if special is None else special
    fleet = os.path.abspath(fleet)
    if os.path.exists(fleet):
        shutil.rmtree(fleet)
    os.makedirs(fleet)
    write_package(fleet, nicflash, tool, package_tool)
    lib = os.path.join(fleet, "lib")
    os.makedirs(lib)
    shutil.copy(os.path.join(simlib, "libzvmapi.so.6"), lib)
    hosts = []
    clean = 0
    for number in range(1, count + 1):
        kind = special.get(number, "clean")
        name = "host%02d" % number
        directory = os.path.join(fleet, "hosts", name)
        for sub in ("state", "log", "lock"):
            os.makedirs(os.path.join(directory, sub))
        text, adapters = machine_for(number, kind, clean)
        if kind in ("clean", "busy", "drops-connection", "skip-marker"):
            clean += 1
        if kind == "skip-marker":
            # enter_host.sh puts the debug skip marker into the host's /tmp.
            open(os.path.join(directory, "skip-marker"), "w").close()
        with open(os.path.join(directory, "machine.txt"), "w") as out:
            out.write(text)
        # What the host's nicflash reads as its boot id; the reboot stub renews it.
        with open(os.path.join(directory, "boot_id"), "w") as out:
            out.write(str(uuid.uuid4()) + "\n")
        hosts.append({"name": name, "number": number, "kind": kind, "dir": directory, "adapters": adapters})
    write_inventory(fleet, hosts, lib)
    with open(os.path.join(fleet, "fleet.json"), "w") as out:
        json.dump({"hosts": hosts, "build_version": BUILD_VERSION}, out, indent=1)
    return hosts


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("fleet")
    parser.add_argument("--nicflash", required=True)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--lib", required=True, help="directory of the simulated libzvmapi.so.6")
    parser.add_argument("--hosts", type=int, default=32)
    args = parser.parse_args()
    hosts = make_fleet(args.fleet, args.nicflash, args.tool, args.lib, args.hosts)
    print("%d hosts in %s; inventory %s" % (len(hosts), os.path.abspath(args.fleet),
                                            os.path.join(os.path.abspath(args.fleet), "inventory.yml")))


if __name__ == "__main__":
    main()
