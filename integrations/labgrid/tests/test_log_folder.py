"""The driver finds labgrid's console log folder (--lg-log) through the one
private attribute of labgrid that it reads: this fails when labgrid changes
it."""
import os

from c6x_labgrid.log_folder import labgrid_log_folder


def test_the_log_folder_is_labgrids_console_log_folder(request):
    lg_log = request.config.option.lg_log
    found = labgrid_log_folder()

    if lg_log is None:
        assert found is None
    else:
        assert found is not None, "labgrid's console log reporter is no longer found"
        assert os.path.abspath(found) == os.path.abspath(lg_log)
