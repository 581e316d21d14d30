#!/usr/bin/env python3
"""The tree's own rules (HACKING.md, "The platform rule"), checked over the product's sources:
core/ and Programs/ without their tests/ and fuzz/ folders (our tooling: tools/, bench/ and
tests may use the operating system directly).

1. Operating-system headers (sockets, netlink, termios, POSIX file, process and time calls)
   only under platform/.
2. GTK and GDK only in window, dialog and menu files of a module.
3. Text conversions only through platform/text: no iconv or GLib conversion calls, no codecvt,
   and no helper called Wide, whose name hides the encoding.
4. Module boundaries: a module includes another module's headers only from a folder that the
   other module publishes (vln_add_library PUBLISHED), listed by the build in
   vln_published_folders.txt.

Usage: tree_rules.py <source root> <published folders file>
Exit status 1 with one line per broken rule.
"""
import os
import re
import sys

OS_HEADERS = re.compile(
    r'#\s*include\s*<(sys/[a-z_/]+\.h|netinet/[a-z_]+\.h|arpa/[a-z_]+\.h|linux/[a-z_/]+\.h|'
    r'termios\.h|unistd\.h|fcntl\.h|spawn\.h|poll\.h|netdb\.h|dirent\.h|signal\.h|pwd\.h|'
    r'grp\.h|time\.h|sched\.h|dlfcn\.h|ifaddrs\.h|net/[a-z_]+\.h)>')
GTK_HEADERS = re.compile(r'#\s*include\s*<(gtk|gdk|webkit2)/')
# Window, dialog and menu files: by folder or by file name.
GTK_FOLDERS = ('mainwnd', 'mapwnd', 'panes', 'skin', 'shell', 'dialogs', 'menus', 'cachedlg')
GTK_NAMES = re.compile(r'(Window|Wnd|Dlg|Dialog|Dialogs|Menu|Splash|Pane)[A-Za-z]*\.(cpp|h)$')
CONVERSIONS = re.compile(
    r'\b(iconv_open|iconv|g_convert|g_utf8_to_utf16|g_utf16_to_utf8|g_locale_to_utf8|'
    r'wstring_convert|codecvt_utf8|codecvt_utf8_utf16|mbstowcs|wcstombs)\s*\(|'
    r'#\s*include\s*<(iconv\.h|codecvt)>|\bu16string\s+Wide\s*\(|\bwstring\s+Wide\s*\(')
MODULE_INCLUDE = re.compile(r'#\s*include\s*"(Programs/Applications/([^/"]+)/[^"]+)"')

SOURCE_EXT = ('.cpp', '.h', '.c', '.cc', '.hpp')


def product_files(root):
    for top in ('core', 'Programs'):
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs[:] = [d for d in dirs if d not in ('tests', 'fuzz', 'testing', 'tools')]
            for name in files:
                if name.endswith(SOURCE_EXT):
                    yield os.path.relpath(os.path.join(folder, name), root)


def module_of(path):
    parts = path.split('/')
    if len(parts) > 2 and parts[0] == 'Programs' and parts[1] == 'Applications':
        return parts[2]
    return None


def gtk_allowed(path):
    parts = path.split('/')
    if any(p in GTK_FOLDERS for p in parts[:-1]):
        return True
    return bool(GTK_NAMES.search(parts[-1]))


def check(root, published):
    problems = []
    for path in product_files(root):
        with open(os.path.join(root, path), encoding='utf-8', errors='replace') as f:
            lines = f.read().split('\n')
        module = module_of(path)
        for number, line in enumerate(lines, 1):
            where = f'{path}:{number}'
            stripped = line.strip()
            if stripped.startswith('//'):
                continue
            m = OS_HEADERS.search(line)
            if m:
                problems.append(f'{where}: operating-system header <{m.group(1)}> outside '
                                'platform/')
            m = GTK_HEADERS.search(line)
            if m and not gtk_allowed(path):
                problems.append(f'{where}: GTK outside a window, dialog or menu file')
            m = CONVERSIONS.search(line)
            if m:
                problems.append(f'{where}: text conversion outside platform/text')
            m = MODULE_INCLUDE.search(line)
            if m and module and m.group(2) != module:
                header = m.group(1)
                folder = os.path.dirname(header)
                if not any(folder == p or folder.startswith(p + '/') for p in published):
                    problems.append(f'{where}: {header} is not published by its module')
    return problems


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    root = sys.argv[1]
    with open(sys.argv[2], encoding='utf-8') as f:
        published = [line.strip() for line in f if line.strip()]
    problems = check(root, published)
    for p in problems:
        print(p)
    print(f'{len(problems)} broken rules' if problems else 'tree rules kept')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
