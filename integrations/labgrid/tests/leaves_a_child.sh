#!/bin/sh
# Stands in for a loader that leaves a child behind: both keep standard
# output open and never end by themselves.
sleep 1000 &
exec sleep 1000
