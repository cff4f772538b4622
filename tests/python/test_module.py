import zuvozod


def test_version():
    assert zuvozod.__version__ == "2.4.7"
