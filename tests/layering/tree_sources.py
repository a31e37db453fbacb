"""The sources of the tree, as the layering checks read them."""
import os


def sources(top, roots, extensions):
    """(path from top, text) of every file under the roots (folders of top)
    whose name ends in one of extensions, each folder's names in order."""
    for root in roots:
        for directory, _, files in os.walk(os.path.join(top, root)):
            for name in sorted(files):
                if name.endswith(extensions):
                    full = os.path.join(directory, name)
                    with open(full, encoding="utf-8", errors="replace") as f:
                        yield os.path.relpath(full, top), f.read()
