"""Runs a Google Benchmark program with its own output as usual and returns its runs as the JSON
reporter lists them, for the scripts that set the figures beside a yardstick."""
import json
import os
import subprocess
import tempfile


def run_benchmarks(binary, args):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "runs.json")
        subprocess.run([binary, "--benchmark_out=" + out, "--benchmark_out_format=json"] + list(args), check=True)
        with open(out) as f:
            return json.load(f)["benchmarks"]
