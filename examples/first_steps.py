"""A first look at the module."""
import zuvozod

print("zuvozod", zuvozod.__version__)
