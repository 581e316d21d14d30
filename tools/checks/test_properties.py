#!/usr/bin/env python3
"""Checks that every test ctest knows has the properties its vln_add_test call gave: the
label, the time-out, RUN_SERIAL for SERIAL tests (and only for them) and the environment.

Usage: test_properties.py <build folder> <manifest (vln_test_manifest.txt)>
The manifest has one line per test program: <program>|<label>|<serial 0/1>|<timeout>|<VAR=value>
Exit status 1 with one line per difference.
"""
import json
import os
import subprocess
import sys


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    build, manifest_path = sys.argv[1], sys.argv[2]
    expected = {}
    with open(manifest_path, encoding='utf-8') as f:
        for line in f:
            line = line.rstrip('\n')
            if not line:
                continue
            program, label, serial, timeout, env = line.split('|', 4)
            expected[program] = {
                'label': label,
                'serial': serial == '1',
                'timeout': float(timeout),
                'env': [env] if env else [],
            }
    out = subprocess.run(['ctest', '--show-only=json-v1'], cwd=build, capture_output=True,
                         text=True, check=True).stdout
    tests = json.loads(out)['tests']
    problems = []
    seen = set()
    for test in tests:
        command = test.get('command') or []
        if not command:
            continue
        program = os.path.basename(command[0])
        if program not in expected:
            continue
        seen.add(program)
        want = expected[program]
        props = {p['name']: p['value'] for p in test.get('properties', [])}
        name = test['name']
        if props.get('LABELS') != [want['label']]:
            problems.append(f"{name}: LABELS {props.get('LABELS')} instead of {want['label']}")
        if float(props.get('TIMEOUT', -1)) != want['timeout']:
            problems.append(f"{name}: TIMEOUT {props.get('TIMEOUT')} instead of {want['timeout']}")
        if bool(props.get('RUN_SERIAL', False)) != want['serial']:
            problems.append(f"{name}: RUN_SERIAL {props.get('RUN_SERIAL', False)} instead of "
                            f"{want['serial']}")
        env = props.get('ENVIRONMENT', [])
        if env != want['env']:
            problems.append(f"{name}: ENVIRONMENT {env} instead of {want['env']}")
    for program in sorted(set(expected) - seen):
        problems.append(f'{program}: no test of it is known to ctest')
    for p in problems:
        print(p)
    print(f'{len(problems)} differences' if problems else f'{len(tests)} tests as given')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
