"""What the dump file's test scripts share: their arguments, the tool, the tally, a fresh folder
with the scenario file, and the envelope's line of the build's namespace. Import it by path:

  sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
  import scaffold

  opts, tool, tally = scaffold.start(__doc__)          # or start(__doc__, extra) to add options
  with scaffold.Work("qirt-dump-x-", SCENARIO) as work:
      proc = tool.run(args, env=scaffold.scenario_env(work), cwd=work)
  return tally.summary()

The options are tests/lib/qirt_run.py's (the tool, its library, the wrapper, the kernel shim and
its mode) and --namespace, the build's XML namespace (QIRTCLI_XML_NAMESPACE), which the envelope's
line (header()) is made of.
"""
import argparse
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
import qirt_run  # noqa: E402,F401

NAMESPACE = None


def start(doc, extra=None):
    """(options, Tool, Tally) of a script whose text is doc; extra(ap) adds the script's own options."""
    global NAMESPACE
    ap = argparse.ArgumentParser(description=doc.strip().split("\n")[0])
    qirt_run.add_arguments(ap)
    ap.add_argument("--namespace", required=True, help="the build's XML namespace (QIRTCLI_XML_NAMESPACE)")
    if extra:
        extra(ap)
    opts = ap.parse_args()
    NAMESPACE = opts.namespace
    return opts, qirt_run.Tool.from_args(opts), qirt_run.Tally()


def header():
    """The envelope's opening line, its newline included."""
    return f'<?xml version="1.0"?><output xmlns:esxcli="{NAMESPACE}">\n'


def scenario_env(work, **variables):
    """The environment of a run in work: its scenario file, and these variables."""
    return dict(QIRT_SIM_SCENARIO=os.path.join(work, "scenario.json"), **variables)


class Work:
    """A fresh folder (its path, from with), holding scenario.json when a scenario is given;
    removed afterwards."""

    def __init__(self, prefix, scenario=None):
        self.prefix, self.scenario, self.path = prefix, scenario, None

    def __enter__(self):
        self.path = tempfile.mkdtemp(prefix=self.prefix)
        if self.scenario is not None:
            with open(os.path.join(self.path, "scenario.json"), "w") as f:
                f.write(self.scenario)
        return self.path

    def __exit__(self, *exc):
        shutil.rmtree(self.path, ignore_errors=True)
        return False
