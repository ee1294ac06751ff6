"""labgrid driver for the C6x board loaders praxwen and voskram.

Importing the package registers C6xLoaderDriver with labgrid; an
environment file names it in its imports: list.
"""
from .driver import C6xLoaderDriver
from .load_result import C6xLoadError

__all__ = ["C6xLoaderDriver", "C6xLoadError"]
