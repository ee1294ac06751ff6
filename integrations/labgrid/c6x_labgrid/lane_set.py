"""A lane set's folder and name, as the loaders take it: the four files
NAME.X0 to NAME.X3, found in upper case first, else ignoring case."""
import os

import attr

LANE_EXTENSIONS = (".X0", ".X1", ".X2", ".X3")
# A first character that makes the loader take its argument for an option.
OPTION_LEADS = ("-", "?")


@attr.s(frozen=True)
class LaneSet:
    folder = attr.ib()
    name = attr.ib()

    @classmethod
    def from_path(cls, path):
        """The lane set that path names: its path without extension
        ("boards/DEMO") or the path of its .X0 file ("boards/DEMO.X0", any
        case). A relative path is taken from the current folder. Raises
        ValueError for a path that names no lane set, or one whose name the
        loader would take for an option."""
        folder, name = os.path.split(os.path.abspath(os.fspath(path)))
        if name.upper().endswith(LANE_EXTENSIONS[0]):
            name = name[:-len(LANE_EXTENSIONS[0])]
        if not name:
            raise ValueError(f"{path!r} names no lane set")
        if name.startswith(OPTION_LEADS):
            raise ValueError(f"{path!r}: the lane set's name {name!r} begins with "
                             f"{name[0]!r}, which the loader takes for an option")
        return cls(folder=folder, name=name)

    def size_in_bytes(self):
        """The four lane files' total size, counting those that are there
        (what is missing is the loader's to report)."""
        wanted = {(self.name + extension).upper() for extension in LANE_EXTENSIONS}
        total = 0
        with os.scandir(self.folder) as entries:
            for entry in entries:
                if entry.name.upper() in wanted and entry.is_file():
                    total += entry.stat().st_size
        return total
