"""What every Python driver of the tests shares: common (outcomes, waits,
commands run to their end), runners (where the programs run: natively or
under Wine) and snapshots (a directory tree as it is on disk, compared with
the one expected). A driver puts the tests folder on sys.path and imports
from here."""
